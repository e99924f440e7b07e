#include "Library.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::string_view kSrcKey = "*SRC";
constexpr std::string_view kEndsKey = ".ENDS";
// The cut takes ".ENDS", the two characters of its line end and one more.
constexpr std::size_t kCutAfterEnds = 8;
constexpr std::size_t kBlockSizeGuess = 720;

// Finds key at or after from, reusing the last answer while it is still ahead of from, so
// that the scan stays linear however the keys are spread over the file.
class ForwardFinder {
public:
    ForwardFinder(std::string_view text, std::string_view key) : m_text(text), m_key(key) {}

    std::size_t At(std::size_t from)
    {
        if (!m_valid || (m_pos != std::string_view::npos && m_pos < from)) {
            m_pos = m_text.find(m_key, from);
            m_valid = true;
        }
        return m_pos;
    }

private:
    std::string_view m_text;
    std::string_view m_key;
    std::size_t m_pos = std::string_view::npos;
    bool m_valid = false;
};

}  // namespace

LibraryReadResult ReadLibrary(std::string_view bytes,
                              const std::function<void(std::unique_ptr<CMovObj>)>& sink)
{
    LibraryReadResult result;
    if (bytes.empty()) {
        result.headerOk = true;
        return result;
    }
    if (bytes.size() < kLibraryHeader.size() || bytes.substr(0, kLibraryHeader.size()) != kLibraryHeader)
        return result;
    result.headerOk = true;

    const std::string_view rest = bytes.substr(kLibraryHeader.size());
    ForwardFinder src(rest, kSrcKey);
    ForwardFinder ends(rest, kEndsKey);
    std::size_t pos = 0;
    for (;;) {
        if (src.At(pos) == std::string_view::npos)
            break;
        const std::size_t e = ends.At(pos);
        if (e == std::string_view::npos)
            break;
        const std::size_t length = std::min(e - pos + kCutAfterEnds, rest.size() - pos);
        std::string_view block = rest.substr(pos, length);
        auto part = std::make_unique<CMovObj>(block);
        // What the parse left goes back to the front of the remaining text.
        pos += length - block.size();

        if (!part->ReadCleanly()) {
            if (part->m_strSrc.empty() && part->m_strName.empty()) {
                // Leftover lines of a block that was cut short: not a part of its own.
                ++result.droppedBlocks;
                continue;
            }
            ++result.uncleanBlocks;
        }
        sink(std::move(part));
    }
    return result;
}

LibraryReadResult ReadLibrary(std::string_view bytes, std::vector<CMovObj>& parts)
{
    parts.reserve(parts.size() + bytes.size() / kBlockSizeGuess + 1);
    return ReadLibrary(bytes, [&parts](std::unique_ptr<CMovObj> part) { parts.push_back(std::move(*part)); });
}

namespace {

template <typename Parts, typename PartOf>
void WriteChunks(Parts& parts, PartOf partOf, const ChunkSink& sink)
{
    constexpr std::size_t kChunk = 64 * 1024;
    std::string buffer;
    buffer.reserve(kChunk + 4 * kBlockSizeGuess);
    buffer += kLibraryHeader;
    for (auto& item : parts) {
        partOf(item).Serialize(buffer);
        if (buffer.size() >= kChunk) {
            sink(buffer);
            buffer.clear();
        }
    }
    if (!buffer.empty())
        sink(buffer);
}

CMovObj& Direct(CMovObj& part) { return part; }
CMovObj& Owned(const std::unique_ptr<CMovObj>& part) { return *part; }

}  // namespace

void WriteLibrary(std::vector<CMovObj>& parts, const ChunkSink& sink) { WriteChunks(parts, Direct, sink); }

void WriteLibrary(const std::vector<std::unique_ptr<CMovObj>>& parts, const ChunkSink& sink)
{
    WriteChunks(parts, Owned, sink);
}

std::string WriteLibrary(std::vector<CMovObj>& parts)
{
    std::string out;
    out.reserve(kLibraryHeader.size() + parts.size() * kBlockSizeGuess);
    out += kLibraryHeader;
    for (auto& part : parts)
        part.Serialize(out);
    return out;
}

std::string WriteLibrary(const std::vector<std::unique_ptr<CMovObj>>& parts)
{
    std::string out;
    out.reserve(kLibraryHeader.size() + parts.size() * kBlockSizeGuess);
    out += kLibraryHeader;
    for (const auto& part : parts)
        part->Serialize(out);
    return out;
}

#include "TextCodec.h"

#include <fmt/format.h>

namespace {

// The length of the well-formed UTF-8 sequence at utf8[i] and its code point; 0 when the
// bytes there are no such sequence.
std::size_t Utf8Sequence(std::string_view utf8, std::size_t i, char32_t& code)
{
    const auto c = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3
                               : c >= 0xF0 && c < 0xF5                ? 4
                                                                      : 0;
    if (length == 0 || i + length > utf8.size())
        return 0;
    code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

std::optional<std::string> Utf8ToLatin1(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(utf8, i, code);
        if (length == 0 || code > 0xFF)
            return std::nullopt;
        out += static_cast<char>(code);
        i += length;
    }
    return out;
}

std::string Latin1Problem(std::string_view utf8)
{
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(utf8, i, code);
        // A Latin-1 file or terminal gives bytes such as E9 for an e with an acute accent.
        if (length == 0)
            return fmt::format("not UTF-8 (byte {} is 0x{:02X}); movlib reads text as UTF-8", i + 1,
                               static_cast<unsigned char>(utf8[i]));
        if (code > 0xFF)
            return fmt::format("only Latin-1 characters can be stored in a library, and '{}' is not one",
                               utf8.substr(i, length));
        i += length;
    }
    return {};
}

std::string ShownUtf8(std::string_view text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(text, i, code);
        if (length == 0 || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) {
            shown += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            shown += text.substr(i, length);
            i += length;
        }
    }
    return shown;
}

std::string PrintableText(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        // The backslash is doubled too, so a name holding a backslash and an n differs from one
        // holding a newline.
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0))
            out += fmt::format("\\x{:02X}", c);
        else if (c < 0x80)
            out += ch;
        else {
            // The reverse of the decoding above: E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string JsonString(std::string_view latin1)
{
    std::string out = "\"";
    for (const char ch : latin1) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{:04x}", c);
            else
                out += Latin1ToUtf8(std::string_view(&ch, 1));
        }
    }
    out += '"';
    return out;
}

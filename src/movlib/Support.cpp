#include "Support.h"

#include "ChildProcess.h"
#include "ModelCurve.h"
#include "MovObj.h"
#include "SafeFile.h"
#include "StrictNumber.h"
#include "TextCodec.h"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

int Fail(Io io, std::string_view message)
{
    io.err << "movlib: " << message << '\n';
    return 1;
}

void Warn(Io io, std::string_view message) { io.err << "movlib: warning: " << message << '\n'; }

void WarnIfUnusable(const CMovObj& part, Io io)
{
    if (const std::string reason = UnusableReason(part); !reason.empty())
        Warn(io, fmt::format("{}: {}", PrintableText(part.m_strName), reason));
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many)
{
    return fmt::format("{} {}", n, n == 1 ? one : many);
}

bool IsStandardInput(const std::string& path) { return path == "-"; }
std::string InputName(const std::string& path) { return IsStandardInput(path) ? "standard input" : path; }

bool ReadStandardInput(std::string& bytes, Io io)
{
    bytes.clear();
    if (io.in) {
        char block[1 << 16];
        while (io.in->read(block, sizeof block) || io.in->gcount() > 0)
            bytes.append(block, static_cast<std::size_t>(io.in->gcount()));
    }
    if (!io.in || io.in->bad()) {
        Fail(io, "standard input: could not be read");
        return false;
    }
    return true;
}

bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

bool NameOneFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool StandardInputIsFile(const std::string& path, Io io)
{
    struct stat in {}, file {};
    return io.in == &std::cin && ::fstat(STDIN_FILENO, &in) == 0 && S_ISREG(in.st_mode) &&
           ::stat(path.c_str(), &file) == 0 && in.st_dev == file.st_dev && in.st_ino == file.st_ino;
}

std::size_t DisplayWidth(std::string_view utf8)
{
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string Title(const std::string& lib) { return std::filesystem::path(lib).filename().string(); }

void WriteOut(Io io, std::string_view bytes) { io.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); }

bool WriteReport(Io io, std::string_view text)
{
    WriteOut(io, text);
    io.out.flush();
    return static_cast<bool>(io.out);
}

std::optional<std::string> ToLatin1(std::string_view what, std::string_view utf8, Io io)
{
    std::optional<std::string> latin1 = Utf8ToLatin1(utf8);
    if (!latin1)
        Fail(io, fmt::format("{}: {}", what, Latin1Problem(utf8)));
    return latin1;
}

int SaveBytes(const std::string& path, const std::string& bytes, bool mustBeNew, Io io)
{
    const std::string error = mustBeNew ? SaveNewFileAtomically(path, bytes) : SaveFileAtomically(path, bytes);
    if (!error.empty())
        return Fail(io, fmt::format("{}: {}", path, error));
    return 0;
}

std::string Number(double value) { return std::isfinite(value) ? fmt::format("{:.6g}", value) : "-"; }
std::string Percent(double value) { return std::isfinite(value) ? fmt::format("{:+.3f}", value) : "-"; }

namespace {
double Seconds(std::chrono::milliseconds ms) { return std::chrono::duration<double>(ms).count(); }
}  // namespace

std::optional<std::chrono::milliseconds> ReadTimeout(const std::optional<std::string>& seconds, Io io)
{
    if (!seconds)
        return kDefaultRunTimeout;
    const NumberCheck check = CheckReal(*seconds);
    if (check.status != NumberCheck::Status::Ok || !(check.real > 0) || check.real > Seconds(kLongestRunTimeout)) {
        Fail(io, fmt::format("--timeout: must be a number of seconds above 0, up to {}: '{}'",
                             Seconds(kLongestRunTimeout), *seconds));
        return std::nullopt;
    }
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(check.real * 1000)));
}

std::string TimeoutHelp()
{
    return fmt::format("Seconds one ngspice run may take (default {})", Seconds(kDefaultRunTimeout));
}

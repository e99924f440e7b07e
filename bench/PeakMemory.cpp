// Peak memory of opening (and saving) one library, in a process of its own so that
// nothing else counts: movbench_mem make DIR | big FILE MB | read FILE | resave FILE.

#include "BenchData.h"
#include "Library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

long PeakKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Make(const std::string& dir)
{
    const std::string normal = MakeLibrary(100000);
    const std::pair<const char*, std::string> files[] = {
        {"lib-1k.LIB", MakeLibrary(1000)},
        {"lib-10k.LIB", MakeLibrary(10000)},
        {"lib-100k.LIB", normal},
        {"late-src-100k.LIB", MakeLateSrcLibrary(normal.size())},
        {"junk-100k.LIB", MakeJunkLibrary(normal.size(), false)},
        {"junk-keys-100k.LIB", MakeJunkLibrary(normal.size(), true)},
    };
    for (const auto& [name, bytes] : files) {
        const std::string error = SaveFileAtomically(dir + "/" + name, bytes);
        if (!error.empty()) {
            std::fprintf(stderr, "movbench_mem: %s/%s: %s\n", dir.c_str(), name, error.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

// A library of at least mb megabytes: the 100k-part library's blocks over and over, so
// that list and export can be measured at the scale of a whole catalogue.
int MakeBig(const std::string& path, long mb)
{
    const std::string one = MakeLibrary(100000);
    const std::string_view blocks = std::string_view(one).substr(kLibraryHeader.size());
    const std::size_t target = static_cast<std::size_t>(mb) * 1000000;
    std::size_t written = kLibraryHeader.size();
    const std::string error = SaveFileAtomically(path, [&](const ChunkSink& sink) {
        sink(kLibraryHeader);
        while (written < target) {
            sink(blocks);
            written += blocks.size();
        }
    });
    if (!error.empty()) {
        std::fprintf(stderr, "movbench_mem: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "big") == 0)
        return MakeBig(argv[2], std::atol(argv[3]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: movbench_mem make DIR | big FILE MB | read FILE | resave FILE\n");
        return 2;
    }
    const std::string command = argv[1];
    const std::string path = argv[2];
    if (command == "make")
        return Make(path);
    if (command != "read" && command != "resave") {
        std::fprintf(stderr, "movbench_mem: unknown command %s\n", command.c_str());
        return 2;
    }

    std::size_t size = 0;
    std::vector<std::unique_ptr<CMovObj>> parts;
    {
        // As the program opens a library: the bytes live only while they are read.
        std::string bytes;
        std::string error;
        if (!LoadFile(path, bytes, error)) {
            std::fprintf(stderr, "movbench_mem: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        size = bytes.size();
        ReadLibrary(bytes, [&](std::unique_ptr<CMovObj> part) { parts.push_back(std::move(part)); });
    }
    if (command == "resave") {
        const std::string error = SaveFileAtomically(path + ".saved", WriteLibrary(parts));
        std::remove((path + ".saved").c_str());
        if (!error.empty()) {
            std::fprintf(stderr, "movbench_mem: %s.saved: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    const double fileMB = static_cast<double>(size) / 1e6;
    const double peakMB = static_cast<double>(PeakKiB()) * 1024 / 1e6;
    const double limitMB = 2 * fileMB + 50;
    std::printf("%-8s %-22s %8zu parts %8.1f MB file %8.1f MB peak  (goal < %.1f MB) %s\n", command.c_str(),
                path.substr(path.rfind('/') + 1).c_str(), parts.size(), fileMB, peakMB, limitMB,
                peakMB < limitMB ? "met" : "MISSED");
    return 0;
}

// Opens a library and saves it as the desktop program does, and nothing else, so that
// bench/run.sh can time the whole process against cat of the same file:
//   movbench_opensave FILE [OUT]   (OUT defaults to FILE.saved; -v prints the phases)

#include "FileBytes.h"
#include "Library.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    bool verbose = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else
            args.emplace_back(argv[i]);
    }
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: movbench_opensave [-v] FILE [OUT]\n");
        return 2;
    }
    const std::string& path = args[0];
    const std::string out = args.size() > 1 ? args[1] : path + ".saved";
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();

    std::vector<std::unique_ptr<CMovObj>> parts;
    {
        FileBytes bytes;
        std::string error;
        if (!bytes.Load(path, error)) {
            std::fprintf(stderr, "movbench_opensave: %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
        const auto t1 = Clock::now();
        ReadLibrary(bytes.View(), [&](std::unique_ptr<CMovObj> part) { parts.push_back(std::move(part)); });
        const auto t2 = Clock::now();
        if (verbose)
            std::fprintf(stderr, "load %.1f ms, read %.1f ms\n",
                         std::chrono::duration<double, std::milli>(t1 - t0).count(),
                         std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    const auto t3 = Clock::now();
    const std::string error =
        SaveFileAtomically(out, [&](const ChunkSink& sink) { WriteLibrary(parts, sink); });
    const auto t4 = Clock::now();
    if (!error.empty()) {
        std::fprintf(stderr, "movbench_opensave: %s: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    if (verbose)
        std::fprintf(stderr, "write and save %.1f ms, %zu parts\n",
                     std::chrono::duration<double, std::milli>(t4 - t3).count(), parts.size());
    return 0;
}

#pragma once

// What several test programs need to read files and to run other programs.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// In blocks, not a character at a time: the save tests read libraries of 50 MB many times,
// and under the sanitizers a character-wise read takes seconds each.
inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Outside CI a machine without ngspice skips the test; in CI that is a failure.
#define REQUIRE_NGSPICE()                                                                  \
    do {                                                                                   \
        if (FindProgram("ngspice").empty()) {                                              \
            const char* ci = std::getenv("CI");                                            \
            if (ci && std::string(ci) == "true")                                           \
                FAIL() << "ngspice is not installed; scripts/install-deps.sh installs it"; \
            GTEST_SKIP() << "ngspice is not installed (apt-get install ngspice)";          \
        }                                                                                  \
    } while (0)

// ngspice in batch mode on a netlist, its console into log; -1 when it does not start, ends
// by a signal, or runs past the timeout (a simulator that does not converge must not hang
// the suite).
inline int RunNgspice(const std::filesystem::path& netlist, const std::filesystem::path& log,
                      std::chrono::milliseconds timeout = std::chrono::minutes(2))
{
    ChildOptions options;
    options.timeout = timeout;
    options.workingDirectory = netlist.parent_path().string();
    const ChildRun run = RunChild({FindProgram("ngspice"), "-b", netlist.string()}, "", options);
    std::ofstream(log, std::ios::binary) << run.output << run.error;
    return run.outcome == ChildRun::Outcome::Exited ? run.exitCode : -1;
}

// Where a spawned program's standard output or error goes: a file made afresh, a descriptor
// of ours, or (neither given) /dev/null.
struct Sink {
    std::string path;
    int fd = -1;
};

// A program started in the background with the caller's standard input; -1 when it cannot
// start. The caller waits for it.
inline pid_t SpawnProgram(const std::vector<std::string>& words, const Sink& out = {}, const Sink& err = {})
{
    std::vector<std::string> copy = words;
    std::vector<char*> argv;
    for (std::string& word : copy)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [target, sink] : {std::pair{1, &out}, std::pair{2, &err}}) {
        if (sink->fd >= 0)
            posix_spawn_file_actions_adddup2(&actions, sink->fd, target);
        else if (!sink->path.empty())
            posix_spawn_file_actions_addopen(&actions, target, sink->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The wait status of a spawned program.
inline int WaitStatus(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

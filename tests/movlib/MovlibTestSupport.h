#pragma once

#include "Movlib.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// The status stays -1 when the program could not be started, and is also -1 when a signal ended
// it.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    // The unnamed stream is closed at the end of this statement, so the bytes are written out
    // before the caller goes on. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Fixture(const std::string& name) { return ReadBytes(std::string(MOV_FIXTURES) + "/" + name); }

// The built program in the background; -1 when it cannot start.
inline pid_t SpawnMovlib(const std::vector<std::string>& args, const Sink& out = {}, const Sink& err = {})
{
    std::vector<std::string> words{MOVLIB_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    return SpawnProgram(words, out, err);
}

// Each test works in a folder of its own, which it also makes the working folder, so that
// library titles are plain file names.
class MovlibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        // Parameterized tests have slashes in their names, which would otherwise make nested
        // folders.
        for (char& c : name)
            if (c == '/')
                c = '_';
        dir_ = std::filesystem::temp_directory_path() / ("movlib-test-" + std::to_string(::getpid()) + "-" + name);
        // Clears what an earlier run with the same process id may have left.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        // Leave the folder before it is deleted, or the process would be left in a working folder
        // that no longer exists.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // movlib in-process.
    static RunResult Run(const std::vector<std::string>& args)
    {
        std::ostringstream out, err;
        RunResult result;
        result.status = RunMovlib(args, out, err);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // movlib in-process, its standard output refusing every byte, as a full disk does.
    static RunResult RunWithFailingOutput(const std::vector<std::string>& args)
    {
        std::ostream out(nullptr);
        std::ostringstream err;
        RunResult result;
        result.status = RunMovlib(args, out, err);
        result.err = err.str();
        return result;
    }

    // movlib in-process, its standard output taking the first `room` bytes only, as a disk
    // that fills up part of the way through.
    static RunResult RunWithOutputRoom(const std::vector<std::string>& args, std::size_t room)
    {
        struct RoomBuf : std::streambuf {
            std::string taken;
            std::size_t room;
            int overflow(int c) override
            {
                if (c == traits_type::eof())
                    return 0;
                if (taken.size() >= room)
                    return traits_type::eof();
                taken += static_cast<char>(c);
                return c;
            }
        } buffer;
        buffer.room = room;
        std::ostream out(&buffer);
        std::ostringstream err;
        RunResult result;
        result.status = RunMovlib(args, out, err);
        result.out = buffer.taken;
        result.err = err.str();
        return result;
    }

    // movlib in-process, standard input holding input.
    static RunResult RunWithInput(const std::vector<std::string>& args, const std::string& input)
    {
        std::ostringstream out, err;
        std::istringstream in(input);
        RunResult result;
        result.status = RunMovlib(args, out, err, in);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    // The built program, with stdout and stderr kept apart.
    RunResult RunBinary(const std::vector<std::string>& args) const
    {
        const std::string outPath = (dir_ / ".stdout").string();
        const std::string errPath = (dir_ / ".stderr").string();
        RunResult result;
        if (const pid_t pid = SpawnMovlib(args, {.path = outPath}, {.path = errPath}); pid > 0) {
            const int wstatus = WaitStatus(pid);
            result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
        }
        // Read only after the wait above, when the program has finished writing.
        result.out = ReadBytes(outPath);
        result.err = ReadBytes(errPath);
        // Both files lie in the test folder, so they must go before a test lists it or takes a
        // Snapshot.
        std::filesystem::remove(outPath);
        std::filesystem::remove(errPath);
        return result;
    }

    // Files of the test folder and their bytes, to show that a failure changed nothing.
    std::vector<std::pair<std::string, std::string>> Snapshot() const
    {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& entry : std::filesystem::directory_iterator(dir_))
            files.emplace_back(entry.path().filename().string(),
                               entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("<dir>"));
        // Directory iteration has no fixed order; sorting lets two snapshots be compared directly.
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path dir_;
    std::filesystem::path previous_;
};

inline const std::string kHeader = "**********\r\n* MOV Library version 1.0\r\n**********\r\n";

#include "Library.h"

inline std::vector<CMovObj> PartsOf(const std::filesystem::path& path)
{
    std::vector<CMovObj> parts;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(ReadLibrary(ReadBytes(path), parts).headerOk) << path;
    return parts;
}

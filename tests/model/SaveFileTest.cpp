/*
 * Runs SaveFileAtomically and LoadFile against a real temporary folder that the fixture makes for
 * each test and removes afterwards. A save returns an empty string on success and the reason
 * otherwise; a load returns a bool and fills in the bytes or the error. Besides the contents, the
 * tests count folder entries, which is how a leftover temporary file would show.
 */
#include "Library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class SaveFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "movsave.XXXXXX").string();
        // mkdtemp writes the unique name over the X's in tmpl itself, so dir can be set only after
        // the call.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // A test that stops early may leave the folder without its write bit, and remove_all could
        // not then delete the entries.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir);
    }
    std::size_t Entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
    fs::path dir;
};

TEST_F(SaveFile, WritesAndReadsBack)
{
    const std::string path = (dir / "A.LIB").string();
    EXPECT_EQ(SaveFileAtomically(path, "abc"), "");
    std::string bytes, error;
    ASSERT_TRUE(LoadFile(path, bytes, error));
    EXPECT_EQ(bytes, "abc");
    EXPECT_EQ(SaveFileAtomically(path, "second"), "");
    ASSERT_TRUE(LoadFile(path, bytes, error));
    EXPECT_EQ(bytes, "second");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(SaveFile, FailureLeavesTheOldFileAndNoTemporary)
{
    const std::string path = (dir / "A.LIB").string();
    ASSERT_EQ(SaveFileAtomically(path, "old"), "");
    // A folder without write bits: refused whoever runs, root included.
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::remove);
    // mkdtemp creates the folder with mode 0700, so without the owner's write bit nobody has one.
    EXPECT_EQ(SaveFileAtomically(path, "new"), "Permission denied (cannot write in the folder " + dir.string() + "/)");
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    // A folder that does not exist, and a folder in the target's place.
    EXPECT_EQ(SaveFileAtomically((dir / "missing" / "B.LIB").string(), "x"), "No such file or directory");
    fs::create_directory(dir / "D.LIB");
    EXPECT_EQ(SaveFileAtomically((dir / "D.LIB").string(), "x"), "Is a directory");
    std::string bytes, error;
    ASSERT_TRUE(LoadFile(path, bytes, error));
    EXPECT_EQ(bytes, "old");
    // A.LIB and D.LIB only: none of the three failed saves left a file behind.
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(SaveFile, KeepsTheModeOfAnExistingFile)
{
    const std::string path = (dir / "A.LIB").string();
    ASSERT_EQ(SaveFileAtomically(path, "old"), "");
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(SaveFileAtomically(path, "new"), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SaveFile, LoadReportsTheSystemReason)
{
    std::string bytes, error;
    EXPECT_FALSE(LoadFile((dir / "none.lib").string(), bytes, error));
    EXPECT_EQ(error, "No such file or directory");
    // On Linux a folder can be opened for reading and only the read fails, so checking the open
    // alone would not give this reason.
    EXPECT_FALSE(LoadFile(dir.string(), bytes, error));
    EXPECT_EQ(error, "Is a directory");
}

}  // namespace

namespace {

TEST_F(SaveFile, FollowsASymbolicLinkAndKeepsIt)
{
    fs::create_directory(dir / "real");
    const fs::path target = dir / "real" / "T.LIB";
    ASSERT_EQ(SaveFileAtomically(target.string(), "old"), "");
    fs::create_symlink("real/T.LIB", dir / "L.LIB");
    EXPECT_EQ(SaveFileAtomically((dir / "L.LIB").string(), "new"), "");
    // Renaming a new file onto the link's own path would have replaced the link with a plain file.
    EXPECT_TRUE(fs::is_symlink(dir / "L.LIB"));
    std::string bytes, error;
    ASSERT_TRUE(LoadFile(target.string(), bytes, error));
    EXPECT_EQ(bytes, "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
}

TEST_F(SaveFile, StreamedLibraryEqualsTheWrittenBytes)
{
    // Over 8 MiB: several pieces, and the save hands parts of the file to the disk early.
    std::vector<CMovObj> parts(20000);
    for (std::size_t i = 0; i < parts.size(); ++i)
        parts[i].SetDefaultName("S", static_cast<int>(i + 1));
    const std::string expected = WriteLibrary(parts);
    // Guards the test's premise: 8 MiB over 20000 parts needs about 420 bytes per part, so a
    // shorter block format would call for more parts.
    ASSERT_GT(expected.size(), std::size_t(8) << 20);
    std::string streamed;
    std::size_t chunks = 0;
    WriteLibrary(parts, [&](std::string_view chunk) {
        streamed += chunk;
        ++chunks;
    });
    EXPECT_EQ(streamed, expected);
    EXPECT_GT(chunks, 1u);
    const std::string path = (dir / "S.LIB").string();
    // Here the caller passes a producer, and the save hands it the sink to write to, so the whole
    // library need not be in memory.
    EXPECT_EQ(SaveFileAtomically(path, [&](const ChunkSink& sink) { WriteLibrary(parts, sink); }), "");
    std::string bytes, error;
    ASSERT_TRUE(LoadFile(path, bytes, error));
    EXPECT_EQ(bytes, expected);
}

}  // namespace

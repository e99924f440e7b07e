/*
 * These tests feed library text, built in memory or loaded from a fixture, to the reader and check
 * the parts it returns along with its header flag and its counts of unclean and dropped blocks.
 * Most inputs start with the valid header, so that a failure points at block parsing and not at
 * the header check. Blocks come from the real serializer where the layout should be normal, and
 * from hand-written CR LF lines where it should be incomplete. The later cases also write parts
 * back out and parse deliberately odd input.
 */
#include "Fixtures.h"
#include "Library.h"

#include <gtest/gtest.h>

namespace {

// A block with the comment put in raw: the writer itself never writes one that splits.
std::string Block(const std::string& name, const std::string& comment)
{
    // The placeholder goes through the serializer and is then swapped for the raw comment. The
    // search takes the first "*@" in the output, so a name must not contain that pair. The name is
    // set before BuildSrcEntry because the SRC line is built from it.
    CMovObj p;
    p.m_strName = name;
    p.BuildSrcEntry();
    p.m_strComment = "*@";
    std::string out;
    p.Serialize(out);
    return out.replace(out.find("*@"), 2, comment);
}

// Clearing first lets one vector serve several reads in a test: a refused header must then leave
// it empty, not holding parts from the read before.
LibraryReadResult Read(const std::string& bytes, std::vector<CMovObj>& parts)
{
    parts.clear();
    return ReadLibrary(bytes, parts);
}

// Compares exactly, without tolerance, so it also requires the default values to survive being
// written as text and parsed again.
void ExpectDefaultInputs(const CMovObj& p)
{
    const CMovObj d;
    EXPECT_EQ(p.m_dI1, d.m_dI1);
    EXPECT_EQ(p.m_dV1, d.m_dV1);
    EXPECT_EQ(p.m_dI2, d.m_dI2);
    EXPECT_EQ(p.m_dV2, d.m_dV2);
    EXPECT_EQ(p.m_dInom, d.m_dInom);
    EXPECT_EQ(p.m_dCap, d.m_dCap);
    EXPECT_EQ(p.m_dLeadL, d.m_dLeadL);
    EXPECT_EQ(p.m_dBulk, d.m_dBulk);
    EXPECT_EQ(p.m_nUpturnExp, d.m_nUpturnExp);
}

TEST(LibraryReader, EmptyFileAndHeaderOnlyAreEmptyLibraries)
{
    std::vector<CMovObj> parts;
    EXPECT_TRUE(Read("", parts).headerOk);
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(Read(std::string(kLibraryHeader), parts).headerOk);
    EXPECT_TRUE(parts.empty());
    EXPECT_TRUE(Read(std::string(kLibraryHeader) + "junk without blocks\r\n", parts).headerOk);
    EXPECT_TRUE(parts.empty());
}

TEST(LibraryReader, AnyDifferenceInTheHeaderIsRefused)
{
    const std::string good = ReadFixture("default-part.lib");
    std::vector<CMovObj> parts;
    for (std::size_t i = 0; i < kLibraryHeader.size(); ++i) {
        std::string bad = good;
        // Flipping one bit guarantees a changed byte at each position: 'M' becomes 'm', and '*'
        // (0x2A) becomes a line feed (0x0A).
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        EXPECT_FALSE(Read(bad, parts).headerOk) << "byte " << i;
        EXPECT_TRUE(parts.empty());
    }
    // The CR LF header takes 12 + 27 + 12 = 51 bytes, so 50 bytes is a header one byte short.
    // Unlike an empty file, that is refused. The next two cases replace the 51 bytes with an
    // LF-only header and with another version number.
    EXPECT_FALSE(Read(good.substr(0, 50), parts).headerOk);
    EXPECT_FALSE(Read("**********\n* MOV Library version 1.0\n**********\n" + good.substr(51), parts).headerOk);
    EXPECT_FALSE(Read("**********\r\n* MOV Library version 1.1\r\n**********\r\n" + good.substr(51), parts).headerOk);
    EXPECT_TRUE(parts.empty());
}

TEST(LibraryReader, ExampleFileReadsBackAsTheDefaultPart)
{
    std::vector<CMovObj> parts;
    const auto result = Read(ReadFixture("default-part.lib"), parts);
    ASSERT_TRUE(result.headerOk);
    // A fatal assertion, because the checks below index parts[0] and must not run on an empty
    // vector.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(result.uncleanBlocks, 0u);
    EXPECT_TRUE(parts[0].ReadCleanly());
    ExpectDefaultInputs(parts[0]);
    EXPECT_EQ(parts[0].m_strName, "partname");
    EXPECT_EQ(parts[0].m_strSrc, "*SRC=partname;partname;MOV;New;");
    EXPECT_EQ(parts[0].m_strComment, "*No Comment");
}

TEST(LibraryReader, EmptyCommentLineCountsAndStaysEmpty)
{
    std::vector<CMovObj> parts;
    Read(std::string(kLibraryHeader) + Block("a", ""), parts);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_TRUE(parts[0].ReadCleanly());
    EXPECT_EQ(parts[0].m_strComment, "");
}

TEST(LibraryReader, TwoBlocksInFileOrder)
{
    std::vector<CMovObj> parts;
    Read(std::string(kLibraryHeader) + Block("first", "*1") + "text between\r\n" + Block("second", "*2"), parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_strName, "first");
    EXPECT_EQ(parts[1].m_strName, "second");
    EXPECT_TRUE(parts[0].ReadCleanly());
    EXPECT_TRUE(parts[1].ReadCleanly());
}

// A comment with a key in it is both stored as the comment and counted as a key line, which throws
// off the block's count. Blocks a and c carry it, giving two unclean blocks; the clean b between
// them shows that the miscount does not spill into the next block.
TEST(LibraryReader, CommentHoldingAKeyIsKeptButMakesNoGhostPart)
{
    for (const char* comment : {"*Bulk varistor", "*LIN type", "*C1 class", "*Inom = 7", "*see Upturn"}) {
        SCOPED_TRACE(comment);
        std::vector<CMovObj> parts;
        const auto result =
            Read(std::string(kLibraryHeader) + Block("a", comment) + Block("b", "*x") + Block("c", comment), parts);
        ASSERT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].m_strName, "a");
        EXPECT_EQ(parts[0].m_strComment, comment);
        EXPECT_FALSE(parts[0].ReadCleanly());
        EXPECT_EQ(parts[1].m_strName, "b");
        EXPECT_TRUE(parts[1].ReadCleanly());
        EXPECT_EQ(parts[2].m_strName, "c");
        EXPECT_EQ(result.uncleanBlocks, 2u);
        // The block's own lines still set what they set, capacitance included.
        ExpectDefaultInputs(parts[0]);
    }
}

TEST(LibraryReader, BulkInCommentCountsTwiceAndEndsAtC1)
{
    std::vector<CMovObj> parts;
    CMovObj p;
    p.m_strName = "a";
    p.m_strComment = "*Bulk = 42";
    p.m_dBulk = 3;
    p.m_dCap = 4.7e-9;
    std::string text(kLibraryHeader);
    p.Serialize(text);
    text += Block("b", "*x");
    // The comment uses up one extra count, so the parse of the first block stops at its C1 line.
    // The capacitance must still be taken from that line, and the leftover is reported as a
    // dropped block instead of a third part.
    const auto result = Read(text, parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_dBulk, 3.0);  // its own bulk line comes later and wins
    EXPECT_EQ(parts[0].m_dCap, 4.7e-9);
    EXPECT_EQ(result.droppedBlocks, 1u);
}

TEST(LibraryReader, EndsInsideACommentCutsTheBlock)
{
    std::vector<CMovObj> parts;
    // Three pieces end in ".ENDS" here: the head of a, the tail of a after its comment, and b. The
    // head and b become parts, while the tail is the one dropped block.
    const auto result =
        Read(std::string(kLibraryHeader) + Block("a", "*stop .ENDS here") + Block("b", "*x"), parts);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].m_strName, "a");
    EXPECT_EQ(parts[0].m_strSrc, "*SRC=a;a;MOV;New;");
    EXPECT_FALSE(parts[0].ReadCleanly());
    EXPECT_EQ(parts[1].m_strName, "b");
    EXPECT_EQ(result.uncleanBlocks, 1u);
    EXPECT_EQ(result.droppedBlocks, 1u);
}

TEST(LibraryReader, MultiLineCommentIsNotReadCleanly)
{
    std::vector<CMovObj> parts;
    const auto result = Read(std::string(kLibraryHeader) + Block("a", "*one\r\n*two") + Block("b", "*x"), parts);
    ASSERT_EQ(parts.size(), 2u);
    // Comment lines are joined without a break between them, and the second one makes the count
    // too high.
    EXPECT_EQ(parts[0].m_strComment, "*one*two");
    ExpectDefaultInputs(parts[0]);
    EXPECT_EQ(result.uncleanBlocks, 1u);
}

TEST(LibraryReader, LineFeedOnlyFileEndsWithoutHanging)
{
    std::string text = Block("a", "*c") + Block("b", "*d");
    std::string lf;
    for (char c : text)
        if (c != '\r')
            lf += c;
    // Each block is then one line up to its ".ENDS": it sets the SRC entry and ends the
    // parse with the count at 1.
    std::vector<CMovObj> parts;
    const auto result = Read(std::string(kLibraryHeader) + lf, parts);
    EXPECT_TRUE(result.headerOk);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(result.uncleanBlocks, 2u);
    for (const CMovObj& p : parts) {
        EXPECT_FALSE(p.ReadCleanly());
        // SRC is the key that decides the joined line, so the .SUBCKT text in it is not used and
        // the name stays empty.
        EXPECT_EQ(p.m_strName, "");
    }
}

TEST(LibraryReader, KeyLinesWithoutSeparatorsGiveZero)
{
    // A key line without a value sets its field to 0, whereas a missing key line leaves the
    // default. "(5" has no comma, so I2 becomes 5 and V2 becomes 0. The block still reads cleanly
    // because that depends on the line count, not on the values.
    const std::string block = CrLf({"*SRC=x;x;MOV;New;", "*SYM=MOV", ".SUBCKT x 1 7", "*c", "* (I1,V1)",
                                    "* (I2,V2)=(5", "* Inom", "* Upturn exp", "* %Bulk", "LIN", "C1", ".ENDS"});
    std::vector<CMovObj> parts;
    Read(std::string(kLibraryHeader) + block, parts);
    ASSERT_EQ(parts.size(), 1u);
    const CMovObj& p = parts[0];
    EXPECT_EQ(p.m_dI1, 0);
    EXPECT_EQ(p.m_dV1, 0);
    EXPECT_EQ(p.m_dI2, 5);
    EXPECT_EQ(p.m_dV2, 0);
    EXPECT_EQ(p.m_dInom, 0);
    EXPECT_EQ(p.m_nUpturnExp, 0);
    EXPECT_EQ(p.m_dBulk, 0);
    EXPECT_EQ(p.m_dLeadL, 0);
    EXPECT_EQ(p.m_dCap, 0);
    EXPECT_TRUE(p.ReadCleanly());
}

TEST(LibraryReader, NameIsTheWordAfterTheFirstSpace)
{
    // Extra spaces before the name are skipped. A word with no space after it, as in ".SUBCKT
    // nospace", gives an empty name, yet the block still yields a part.
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {".SUBCKT two words 1 7", "two"},
        {".SUBCKT   spaced 1 7", "spaced"},
        {".SUBCKT nospace", ""},
        {".SUBCKT", ""},
    };
    for (const auto& c : cases) {
        std::vector<CMovObj> parts;
        Read(std::string(kLibraryHeader) + CrLf({"*SRC=k", c.line, "*c", ".ENDS"}), parts);
        ASSERT_EQ(parts.size(), 1u) << c.line;
        EXPECT_EQ(parts[0].m_strName, c.name) << c.line;
        EXPECT_EQ(parts[0].m_strSrc, "*SRC=k");
    }
}

// The first key in key order decides a line: a name that holds a later key ("LIN",
// "C1", "Bulk", "Inom") still names the part, and its SRC line is still the SRC entry.
TEST(LibraryReader, FirstKeyOfALineDecides)
{
    for (const char* name : {"LINE1", "C10", "Bulk5", "Inom2"}) {
        SCOPED_TRACE(name);
        CMovObj p;
        p.m_strName = name;
        p.BuildSrcEntry();
        std::string text(kLibraryHeader);
        p.Serialize(text);
        std::vector<CMovObj> parts;
        const auto result = Read(text, parts);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].m_strName, name);
        EXPECT_EQ(parts[0].m_strSrc, p.m_strSrc);
        EXPECT_TRUE(parts[0].ReadCleanly());
        EXPECT_EQ(result.uncleanBlocks, 0u);
        ExpectDefaultInputs(parts[0]);
    }
}

TEST(LibraryReader, FieldsABlockDoesNotSetKeepTheDefaults)
{
    std::vector<CMovObj> parts;
    Read(std::string(kLibraryHeader) + CrLf({"*SRC=k", ".SUBCKT n 1 7", "*c", ".ENDS"}), parts);
    ASSERT_EQ(parts.size(), 1u);
    ExpectDefaultInputs(parts[0]);
    // Without an (I1,V1) line the comment collects every line after the name.
    EXPECT_EQ(parts[0].m_strComment, "*c.ENDS");
}

// The first save may lose detail: 0.00123456 comes back as 0.00123, and the name is cut at its
// first space while the SRC entry keeps it whole. The second save is therefore the one compared
// with a later save, not the first.
TEST(LibraryReader, RoundTripIsStableAfterTheFirstSave)
{
    std::vector<CMovObj> parts(3);
    parts[0].m_dI1 = 0.00123456;
    parts[1].m_strName = "name with space";
    parts[1].BuildSrcEntry();
    parts[2].m_dV2 = 333.333;
    const std::string first = WriteLibrary(parts);
    std::vector<CMovObj> back;
    Read(first, back);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].m_dI1, 0.00123);
    EXPECT_EQ(back[1].m_strName, "name");
    EXPECT_EQ(back[1].m_strSrc, "*SRC=name with space;name with space;MOV;New;");
    const std::string second = WriteLibrary(back);
    std::vector<CMovObj> again;
    Read(second, again);
    EXPECT_EQ(WriteLibrary(again), second);
}

TEST(LibraryReader, HostileFilesReadToTheEnd)
{
    // Many blocks, and the only "*SRC" at the very end.
    std::string text(kLibraryHeader);
    // None of these blocks has an SRC line, so a reader that ran ahead to the distant "*SRC" would
    // swallow them. The count of 1000 shows that each block ends at its own ".ENDS" and that the
    // trailing "*SRC" adds no part.
    for (int i = 0; i < 1000; ++i)
        text += CrLf({".SUBCKT n 1 7", "*c", ".ENDS", "**********"});
    text += "*SRC";
    std::vector<CMovObj> parts;
    EXPECT_TRUE(Read(text, parts).headerOk);
    EXPECT_EQ(parts.size(), 1000u);

    // Binary junk after a good header.
    std::string junk(kLibraryHeader);
    // The multiplier is odd, so the low byte runs through all 256 values, zero included, every 256
    // steps. The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int. Raising the
    // loop count much further would overflow.
    for (int i = 0; i < 200000; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    EXPECT_TRUE(Read(junk, parts).headerOk);
}

}  // namespace

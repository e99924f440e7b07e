// The main routine, the colour switch and the text box on the in-memory console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_cases.h"
#include "memory_console.h"
#include "text_box.h"
#include "viewer.h"

using memory_console::console;
using memory_console::row_text;
using memory_console::row_text_at_key;
using memory_console::row_untouched;
using memory_console::run;

namespace {

constexpr std::uint16_t colour = 0x20;
// Both display bits, 4 and 5, are set; `colour` sets bit 5 alone.
constexpr std::uint16_t monochrome = 0x30;
const std::string wrong_syntax = "Wrong syntax for -c option, require 4 hex char's\n";
const std::string bad_hex = "-c option must use valid hex char's\n";

// Goes by the pending marks, not the contents, so even a blank written over a blank counts as a
// touch.
bool screen_untouched()
{
    for (int row = 0; row < screen_rows; ++row)
        if (!row_untouched(row))
            return false;
    return true;
}

// Every cell of the rows [first, last] written in the attribute.
bool rows_filled(int first, int last, std::uint8_t attribute)
{
    for (int row = first; row <= last; ++row)
        for (int column = 0; column < screen_columns; ++column)
            if (!video_pending[row][column] || video_memory[row][column].attribute != attribute)
                return false;
    return true;
}

// Each test starts on a fresh console. Tests that loop over cases call reset() again themselves,
// because marks, output and keys_read would otherwise carry over from one case to the next.
class viewer : public ::testing::Test {
protected:
    void SetUp() override { memory_console::reset(); }
};

TEST_F(viewer, no_words_reads_one_key_and_draws_nothing)
{
    console.keys = {'x'};
    const auto result = run({});
    EXPECT_EQ(result.exit_code, 'x');
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(screen_untouched());
    EXPECT_FALSE(console.cursor_set);
}

TEST_F(viewer, key_codes_become_exit_codes_with_capitals_lowered)
{
    // '@' and '[' are the neighbours of 'A' and 'Z' and must pass unchanged, which pins both ends
    // of the lowered range. Codes above 127 also come back as they are.
    const struct {
        std::uint8_t key;
        int exit_code;
    } cases[] = {
        {'A', 97}, {'a', 97}, {'Z', 'z'}, {'@', '@'}, {'[', '['}, {13, 13},   {27, 27},
        {0x1E, 30}, {0xC8, 200}, {0xD2, 210}, {0xE5, 229}, {0xFF, 255}, {1, 1}, {2, 2},
    };
    for (const auto& c : cases) {
        memory_console::reset();
        console.keys = {c.key};
        EXPECT_EQ(run({}).exit_code, c.exit_code) << "key " << int(c.key);
    }
}

TEST_F(viewer, colour_switch_errors_end_before_anything_is_drawn)
{
    // A wrong number of digits gives the syntax message: "-c1e7" has three, "-c1e71x" five. Four
    // characters with a bad one give the hex message. 'a' and 'b' are refused as the first digit
    // though they are hex, and '/' lies just below '0'. The "\xb3" literal is split so that the
    // zeros don't join the escape.
    const struct {
        const char* word;
        const std::string& message;
    } cases[] = {
        {"-c", wrong_syntax},     {"-C", wrong_syntax},     {"-c1e7", wrong_syntax},
        {"-c1e71x", wrong_syntax}, {"-c1x71", bad_hex},      {"-c1e7z", bad_hex},
        {"-c1ez1", bad_hex},       {"-ca000", bad_hex},      {"-cA000", bad_hex},
        {"-cb000", bad_hex},       {"-c/000", bad_hex},      {"-c\xb3" "000", bad_hex},
    };
    for (const auto& c : cases) {
        // The switch is checked even when it is the one word, so a bad switch ends the run before
        // the key that a run without a file name would read.
        for (const bool with_file : {false, true}) {
            memory_console::reset();
            console.files["text.txt"] = "Hello\r\n";
            std::vector<std::string> words;
            if (with_file)
                words.push_back("text.txt");
            words.push_back(c.word);
            const auto result = run(words);
            EXPECT_EQ(result.exit_code, 1) << c.word;
            EXPECT_EQ(result.output, c.message) << c.word;
            EXPECT_TRUE(screen_untouched()) << c.word;
            // The exit came from the error itself and not from a key.
            EXPECT_EQ(console.keys_read, 0) << c.word;
        }
    }
}

TEST_F(viewer, colour_switch_sets_the_attribute)
{
    // The first digit gives the high half and the second the low half; the last two leave the
    // attribute alone. In "-c9f00" '9' counts as 7 and 'f' as 15, giving 0x7F; in "-c;0AA" ';'
    // counts as 9, giving 0x90.
    const struct {
        const char* word;
        std::uint8_t attribute;
    } cases[] = {
        {"-c1e71", 0x1E}, {"-C1E71", 0x1E}, {"-c3e71", 0x1E}, {"-c9f00", 0x7F},
        {"-ch700", 0xF7}, {"-c0a00", 0x0A}, {"-cHFff", 0xFF}, {"-c;0AA", 0x90},
    };
    for (const auto& c : cases) {
        memory_console::reset();
        console.files["text.txt"] = "Hello\r\n";
        console.keys = {'q'};
        const auto result = run({"text.txt", c.word});
        EXPECT_EQ(result.exit_code, 'q') << c.word;
        EXPECT_EQ(result.output, "") << c.word;
        EXPECT_EQ(video_segment, 0xB800) << c.word;
        EXPECT_TRUE(rows_filled(0, 24, c.attribute)) << c.word;
    }
}

TEST_F(viewer, first_switch_digit_accepts_exactly_its_table)
{
    // The first digit is read two codes lower above '1': '2' is 0, ';' is 9, 'c' is 10.
    const std::string accepted = "01" "23456789:;" "cdefgh";
    const std::string accepted_capitals = "CDEFGH";
    // Byte 0 is left out because it would end the word.
    for (int byte = 1; byte < 256; ++byte) {
        memory_console::reset();
        const char word[] = {static_cast<char>(byte), 'f', '0', '0', 0};
        int value = -1;
        // The position in `accepted` gives the value: '0' and '1' sit at 0 and 1, and from '2' on
        // the position is two too high. ';' at 11 gives 9, 'c' at 12 gives 10 and 'h' at 17 gives
        // 15.
        if (const auto at = accepted.find(static_cast<char>(byte)); at != std::string::npos)
            value = at < 2 ? static_cast<int>(at) : static_cast<int>(at) - 2;
        if (const auto at = accepted_capitals.find(static_cast<char>(byte));
            at != std::string::npos)
            value = 10 + static_cast<int>(at);
        try {
            parse_colour_switch(word);
            // The second digit 'f' adds 15, so '3' gives 1 * 16 + 15 = 31. A byte outside the
            // table that was accepted would be compared with -1, which no attribute from 0 to 255
            // equals.
            EXPECT_EQ(text_attribute, value * 16 + 15) << "byte " << byte;
        } catch (const memory_console::program_exit& end) {
            EXPECT_EQ(value, -1) << "byte " << byte;
            EXPECT_EQ(end.code, 1);
            EXPECT_EQ(console.output, bad_hex);
        }
    }
}

TEST_F(viewer, other_switch_digits_accept_plain_hex)
{
    for (int byte = 1; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // Where char is signed, bytes from 128 up are negative and fall outside all three ranges,
        // so they count as not hex on either kind of platform.
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        for (int position = 1; position < 4; ++position) {
            memory_console::reset();
            // "1000" is valid as it stands, so a refusal can come only from the byte put in at
            // `position`.
            char word[] = {'1', '0', '0', '0', 0};
            word[position] = c;
            bool refused = false;
            try {
                parse_colour_switch(word);
            } catch (const memory_console::program_exit&) {
                refused = true;
            }
            EXPECT_EQ(refused, !hex) << "byte " << byte << " at " << position;
        }
    }
}

// On a colour display the last word is taken off as the switch. With no file name left, the run
// reads one key and draws nothing, just as it does without words.
TEST_F(viewer, switch_alone_counts_as_no_words)
{
    console.keys = {'k'};
    const auto result = run({"-c1e71"});
    EXPECT_EQ(result.exit_code, 'k');
    EXPECT_EQ(result.output, "");
    EXPECT_TRUE(screen_untouched());
    EXPECT_FALSE(console.cursor_set);
}

TEST_F(viewer, missing_file_blanks_rows_0_to_23_and_ends_with_1)
{
    // text.txt exists in each case, so the second case ends with 1 only because its first word,
    // the switch, is taken as the file name. In the last case '4' counts as 2, so "-c4f00" gives
    // 0x2F.
    const struct {
        std::vector<std::string> words;
        std::uint16_t equipment;
        std::uint8_t attribute;
    } cases[] = {
        {{"missing.txt"}, colour, 0x1E},
        {{"-c1e71", "text.txt"}, colour, 0x1E},  // a switch not last is the file name
        {{"-c1e71"}, monochrome, 0x0F},          // no switch on a monochrome display
        {{"missing.txt", "-c4f00"}, colour, 0x2F},
    };
    for (const auto& c : cases) {
        memory_console::reset();
        console.equipment = c.equipment;
        console.files["text.txt"] = "Hello\r\n";
        const auto result = run(c.words);
        EXPECT_EQ(result.exit_code, 1) << c.words[0];
        EXPECT_EQ(result.output, "");
        EXPECT_TRUE(rows_filled(0, 23, c.attribute)) << c.words[0];
        EXPECT_TRUE(row_untouched(24));
        EXPECT_FALSE(console.cursor_set);
        EXPECT_EQ(console.keys_read, 0);
    }
}

TEST_F(viewer, display_type_follows_bits_4_and_5_of_the_equipment_word)
{
    // Monochrome needs both bits set: 0x0010 and 0x0020 have one each and stay colour. 0xFFCF has
    // every bit but these two, which shows that the others are ignored.
    const struct {
        std::uint16_t equipment;
        std::uint16_t segment;
        std::uint8_t attribute;
    } cases[] = {
        {0x0000, 0xB800, 0x1E}, {0x0010, 0xB800, 0x1E}, {0x0020, 0xB800, 0x1E},
        {0x0030, 0xB000, 0x0F}, {0xFFFF, 0xB000, 0x0F}, {0xFFCF, 0xB800, 0x1E},
    };
    for (const auto& c : cases) {
        memory_console::reset();
        console.equipment = c.equipment;
        console.files["text.txt"] = "Hello\r\n";
        console.keys = {'q'};
        EXPECT_EQ(run({"text.txt"}).exit_code, 'q');
        EXPECT_EQ(video_segment, c.segment) << c.equipment;
        EXPECT_TRUE(rows_filled(0, 24, c.attribute)) << c.equipment;
    }
}

TEST_F(viewer, monochrome_ignores_the_switch)
{
    console.equipment = monochrome;
    console.files["text.txt"] = "Hello\r\n";
    console.keys = {'q'};
    // "-cZZ" is too short and would end a colour run with the syntax message. Here it must not
    // even be checked.
    for (const char* word : {"-c1e71", "-cZZ", "-c9f00"}) {
        memory_console::reset();
        console.equipment = monochrome;
        console.files["text.txt"] = "Hello\r\n";
        console.keys = {'q'};
        const auto result = run({"text.txt", word});
        EXPECT_EQ(result.exit_code, 'q') << word;
        EXPECT_EQ(result.output, "") << word;
        EXPECT_TRUE(rows_filled(0, 24, 0x0F)) << word;
        // The line counts 6 characters because its CR is included, and the CR shows as a blank.
        // With one blank on each side, 8 columns lie between the bars.
        EXPECT_EQ(row_text(1), "    ║ Hello  ║");
    }
}

TEST_F(viewer, shown_file_ends_with_row_24_blank_and_cursor_on_row_23)
{
    console.files["a.txt"] = "Hello\r\n";
    console.files["b.txt"] = "Other\r\n";
    console.keys = {'Y'};
    const auto result = run({"a.txt", "b.txt", "more"});
    EXPECT_EQ(result.exit_code, 'y');
    // Taken from the copy made when the key was read, while row_text further down reads video
    // memory as it stands after the exit.
    EXPECT_EQ(row_text_at_key(1), "    ║ Hello  ║");  // only the first file is shown
    EXPECT_TRUE(row_untouched(24) == false);
    // The missing-file run blanks rows 0 to 23 and leaves row 24 untouched, so a shown file must
    // write this last row in a separate step.
    EXPECT_TRUE(rows_filled(24, 24, 0x1E));
    EXPECT_EQ(row_text(24), "");
    EXPECT_EQ(row_text(1), "    ║ Hello  ║");  // the picture stays
    EXPECT_TRUE(console.cursor_set);
    EXPECT_EQ(console.cursor_row, 23);
    EXPECT_EQ(console.cursor_column, 0);
}

TEST_F(viewer, read_error_shows_an_empty_file)
{
    // The name is not in `files`, so opening succeeds and the first read delivers 0 bytes. The
    // frame then closes around no text: two columns inside and no line between top and bottom.
    console.unreadable_files = {"broken.txt"};
    console.keys = {'q'};
    EXPECT_EQ(run({"broken.txt"}).exit_code, 'q');
    EXPECT_EQ(row_text_at_key(0), "    ╔══╗");
    EXPECT_EQ(row_text_at_key(1), "    ╚══╝");
    EXPECT_EQ(row_text_at_key(2), "");
}

// Has no SetUp of its own, unlike the viewer fixture, so the test body must call reset() before it
// fills the console.
class text_box : public ::testing::TestWithParam<frame_case> {};

TEST_P(text_box, shows_the_frame)
{
    const frame_case& c = GetParam();
    memory_console::reset();
    console.files["text.txt"] = c.bytes;
    console.keys = {'q'};
    ASSERT_EQ(run({"text.txt"}).exit_code, 'q');
    for (int row = 0; row < screen_rows; ++row) {
        // Rows past the end of the case's list must be blank, so text left below the frame fails
        // too.
        const std::string expected =
            row < static_cast<int>(c.rows.size()) ? c.rows[static_cast<std::size_t>(row)] : "";
        EXPECT_EQ(row_text_at_key(row), expected) << "row " << row;
        // The text of row 24 is checked above, but its attribute is not: the blanking before the
        // frame is drawn covers rows 0 to 23.
        if (row == 24)
            continue;
        for (const video_cell& cell : console.screen_at_key[row])
            ASSERT_EQ(cell.attribute, 0x1E) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(files, text_box, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(load_text, reads_at_most_4096_bytes_and_marks_the_end)
{
    memory_console::reset();
    console.files["big"] = repeat("z", 5000);
    console.files["small"] = "abc";
    const open_file big = open_for_reading("big");
    // The file is longer than the limit, so the count stops at 4096 and the end mark goes to index
    // 4096, one past the last byte loaded.
    EXPECT_EQ(load_text(big), 4096);
    EXPECT_EQ(text_buffer[4095], 'z');
    EXPECT_EQ(text_buffer[4096], 0);
    const open_file small = open_for_reading("small");
    EXPECT_EQ(load_text(small), 3);
    // The buffer still holds the 'z' bytes of the first load, so this fails unless the end mark is
    // written anew after the third byte.
    EXPECT_EQ(std::string(text_buffer), "abc");
}

TEST(split_lines, cuts_at_cr_lf_and_ends_the_table)
{
    // Only CR followed directly by LF cuts a line; a lone CR or LF stays in the text. The length
    // includes the CR but not the LF: "Hello\r\n" gives 6, and the next line starts at 7. In
    // "\r\r\n\n" the second CR pairs with the LF after it, leaving lengths 2 and 1.
    const struct {
        std::string bytes;
        std::vector<int> starts;
        std::vector<int> lengths;
    } cases[] = {
        {"", {0}, {0}},
        {"Hello\r\n", {0, 7}, {6, 0}},
        {"a\rb\nc", {0}, {5}},
        {"\r\r\n\n", {0, 3}, {2, 1}},
        {"x\r", {0}, {2}},  // a CR at the very end has no LF after it
        {repeat("a\r\n", 30), [] {
             std::vector<int> s;
             // Thirty lines go in but the table keeps 25, each starting three bytes after the one
             // before.
             for (int i = 0; i < 25; ++i)
                 s.push_back(3 * i);
             return s;
         }(),
         std::vector<int>(25, 2)},
    };
    for (const auto& c : cases) {
        memory_console::reset();
        c.bytes.copy(text_buffer, c.bytes.size());
        // string::copy adds no terminator, and reset() leaves text_buffer alone, so bytes of an
        // earlier case could follow the text without this.
        text_buffer[c.bytes.size()] = 0;
        split_lines(static_cast<int>(c.bytes.size()));
        std::vector<int> starts;
        std::vector<int> lengths;
        int i = 0;
        // The first entry that isn't present ends the table, so a full table of 25 lines needs one
        // more entry behind it.
        for (; line_table[i].present; ++i) {
            starts.push_back(line_table[i].start);
            lengths.push_back(line_length(line_table[i]));
        }
        EXPECT_EQ(starts, c.starts) << c.bytes;
        EXPECT_EQ(lengths, c.lengths) << c.bytes;
        EXPECT_LE(i, 25);
    }
}

TEST(put_text_row, lays_out_one_row_and_copies_it)
{
    // Text stops at a CR, an LF or the width, and blanks fill the rest. Rows and columns beyond
    // the screen are dropped: column 77 with width 6 writes 77 to 79, and row 23 with count 5
    // writes 23 and 24. A width or count of 0 writes nothing.
    const struct {
        const char* name;
        const char* text;
        int column, row, width, count;
        int first_row, last_row;  // rows written, -1 for none
        int first_column, last_column;
        std::string shown;  // the written cells of each row
    } cases[] = {
        {"blank fill", "", 0, 0, 80, 24, 0, 23, 0, 79, std::string(80, ' ')},
        {"text longer than width", "abcdef", 2, 3, 3, 1, 3, 3, 2, 4, "abc"},
        {"CR at the third byte", "ab\rcd", 0, 5, 10, 1, 5, 5, 0, 9, "ab        "},
        {"LF ends it too", "ab\ncd", 0, 5, 4, 1, 5, 5, 0, 3, "ab  "},
        {"width 0", "abc", 0, 0, 0, 3, -1, -1, 0, 0, ""},
        {"count 0", "abc", 0, 0, 3, 0, -1, -1, 0, 0, ""},
        {"count 1", "abc", 0, 7, 3, 1, 7, 7, 0, 2, "abc"},
        {"cut at the right edge", "abcdef", 77, 0, 6, 1, 0, 0, 77, 79, "abc"},
        {"cut at the bottom", "xy", 0, 23, 2, 5, 23, 24, 0, 1, "xy"},
        {"wider than the screen", "", 4, 0, 5000, 1, 0, 0, 4, 79, std::string(76, ' ')},
        {"below the screen", "xy", 0, 25, 2, 3, -1, -1, 0, 0, ""},
    };
    for (const auto& c : cases) {
        // Clears the pending marks, so the cells found below are the ones this case wrote.
        memory_console::reset();
        put_text_row(c.text, c.column, c.row, c.width, 0x4A, c.count);
        for (int row = 0; row < screen_rows; ++row) {
            std::string shown;
            int first = -1;
            int last = -1;
            for (int column = 0; column < screen_columns; ++column) {
                if (!video_pending[row][column])
                    continue;
                if (first < 0)
                    first = column;
                last = column;
                // Takes the raw codes of written cells, spaces included. A gap inside the row
                // would leave `first` and `last` right but make this text too short.
                shown += static_cast<char>(video_memory[row][column].code);
                EXPECT_EQ(video_memory[row][column].attribute, 0x4A) << c.name;
            }
            const bool written = row >= c.first_row && row <= c.last_row;
            if (!written) {
                // `first` still at -1 means that no cell of the row was pending.
                EXPECT_EQ(first, -1) << c.name << ", row " << row;
                continue;
            }
            EXPECT_EQ(first, c.first_column) << c.name;
            EXPECT_EQ(last, c.last_column) << c.name;
            EXPECT_EQ(shown, c.shown) << c.name;
        }
    }
}

}  // namespace

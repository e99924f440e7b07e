// The cell screen turned into terminal output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console.h"
#include "terminal_screen.h"

namespace {

// Drops the pending marks but leaves the characters in video memory, so the next compose_screen
// call shows just what the test writes afterwards.
void clear_screen()
{
    for (auto& row : video_pending)
        std::fill(std::begin(row), std::end(row), false);
}

TEST(attribute_sgr, shows_the_pc_colours)
{
    // The low four bits are the foreground and bits 4 to 6 the background, with PC blue 1 and red
    // 4 trading places in SGR: 0x1E is bright yellow (93) on blue (44), 0x4A bright green (92) on
    // red (41). Bit 7 blinks, as in 0xF7. With eight colours brightness becomes bold, so 93 turns
    // into 1;33.
    const struct {
        std::uint8_t attribute;
        screen_colours colours;
        const char* sgr;
    } cases[] = {
        {0x1E, screen_colours::sixteen, "\x1b[0;93;44m"},
        {0x1E, screen_colours::eight, "\x1b[0;1;33;44m"},
        {0x07, screen_colours::sixteen, "\x1b[0;37;40m"},
        {0x4A, screen_colours::sixteen, "\x1b[0;92;41m"},
        {0x63, screen_colours::sixteen, "\x1b[0;36;43m"},
        {0xF7, screen_colours::sixteen, "\x1b[0;5;37;47m"},
        {0x0F, screen_colours::monochrome, "\x1b[0;1m"},
        {0x07, screen_colours::monochrome, "\x1b[0m"},
        {0x01, screen_colours::monochrome, "\x1b[0;4m"},
        {0x70, screen_colours::monochrome, "\x1b[0;7m"},
        {0x00, screen_colours::monochrome, "\x1b[0;8m"},
        {0x8F, screen_colours::monochrome, "\x1b[0;1;5m"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(attribute_sgr(c.attribute, c.colours), c.sgr) << int(c.attribute);
}

TEST(compose_screen, writes_pending_cells_with_the_cursor_kept)
{
    clear_screen();
    // Column 4, row 2 becomes the one-based position 3;5. Bytes 0x09 and 0x01 must come out as
    // glyphs, not as control codes. ESC 7 and ESC 8 save and restore the cursor around the output.
    put_text_row("\xc9\xcd\x09\x01", 4, 2, 4, 0x1E, 1);
    EXPECT_EQ(compose_screen({25, 80}, screen_colours::sixteen, false, 0, 0),
              "\x1b" "7\x1b[3;5H\x1b[0;93;44m╔═○☺\x1b[0m\x1b" "8");
    // Shown once: nothing is pending any more.
    EXPECT_EQ(compose_screen({25, 80}, screen_colours::sixteen, false, 0, 0), "");
}

TEST(compose_screen, moves_the_cursor_when_asked)
{
    clear_screen();
    put_text_row("a", 0, 24, 1, 0x0F, 1);
    EXPECT_EQ(compose_screen({25, 80}, screen_colours::monochrome, true, 23, 0),
              "\x1b[25;1H\x1b[0;1ma\x1b[0m\x1b[24;1H");
    // The cursor move is sent even with nothing pending, and it takes the place of the save and
    // restore pair.
    EXPECT_EQ(compose_screen({25, 80}, screen_colours::monochrome, true, 23, 0), "\x1b[24;1H");
}

TEST(compose_screen, leaves_out_cells_beyond_a_smaller_terminal)
{
    clear_screen();
    // All 25 rows of 80 cells are pending, yet just the 10 by 40 corner that fits may be sent.
    put_text_row("", 0, 0, 80, 0x1E, 25);
    const std::string out = compose_screen({10, 40}, screen_colours::sixteen, false, 0, 0);
    std::string expected = "\x1b" "7";
    for (int row = 1; row <= 10; ++row) {
        expected += "\x1b[" + std::to_string(row) + ";1H";
        if (row == 1)
            expected += "\x1b[0;93;44m";  // cursor moves keep the colours
        expected += std::string(40, ' ');
    }
    expected += "\x1b[0m\x1b" "8";
    EXPECT_EQ(out, expected);
}

TEST(compose_screen, starts_a_new_run_after_a_gap)
{
    clear_screen();
    put_text_row("ab", 0, 0, 2, 0x1E, 1);
    // Columns 2 to 4 stay unwritten, so the second run needs its own cursor move, to one-based
    // column 6.
    put_text_row("cd", 5, 0, 2, 0x2F, 1);
    EXPECT_EQ(compose_screen({25, 80}, screen_colours::sixteen, false, 0, 0),
              "\x1b" "7\x1b[1;1H\x1b[0;93;44mab\x1b[1;6H\x1b[0;97;42mcd\x1b[0m\x1b" "8");
}

}  // namespace

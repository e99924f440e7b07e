// Keystrokes as terminals send them, and the key codes they give.
#include <gtest/gtest.h>

#include <string>

#include "code_page_437.h"
#include "key_decoder.h"

namespace {

// One row of the table that both key tests walk: the bytes of a single keystroke and the code
// decode_key must give for them. The name labels failures and also picks the rows that the framing
// test skips, so renaming a row can change what is tested.
struct keystroke {
    const char* name;
    // Carries its own length, so a zero byte can be a keystroke. A plain literal would stop at
    // that byte, which is why the Ctrl+@ row builds its string by count.
    std::string bytes;
    int code;
};

const keystroke keystrokes[] = {
    {"letter", "a", 'a'},
    {"capital", "A", 'A'},  // lowered by the main routine, not here
    {"Enter", "\r", 13},
    {"Ctrl+J", "\n", 10},
    {"Tab", "\t", 9},
    {"Backspace as DEL", "\x7f", 8},
    {"Backspace as BS", "\x08", 8},
    {"Ctrl+A", "\x01", 1},
    {"Ctrl+C", "\x03", 3},
    {"Ctrl+Z", "\x1a", 26},
    {"Ctrl+@", std::string(1, '\0'), 0xFF},
    {"Ctrl+\\", "\x1c", 0x1C},
    {"lone Esc", "\x1b", 27},
    {"Up", "\x1b[A", 0x1E},
    {"Down", "\x1b[B", 0x1F},
    {"Right", "\x1b[C", 0x1C},
    {"Left", "\x1b[D", 0x1D},
    {"Up in cursor key mode", "\x1bOA", 0x1E},
    {"Shift+Up", "\x1b[1;2A", 0x1E},
    {"Ctrl+Up", "\x1b[1;5A", 0xFF},
    {"Alt+Up", "\x1b[1;3A", 0xFF},
    {"Home", "\x1b[H", 0xC8},
    {"Home in cursor key mode", "\x1bOH", 0xC8},
    {"Home as 1~", "\x1b[1~", 0xC8},
    {"Home as 7~", "\x1b[7~", 0xC8},
    {"End", "\x1b[F", 0xC9},
    {"End as 4~", "\x1b[4~", 0xC9},
    {"End as 8~", "\x1b[8~", 0xC9},
    {"PgUp", "\x1b[5~", 0xCA},
    {"PgDn", "\x1b[6~", 0xCB},
    {"Ctrl+PgUp", "\x1b[5;5~", 0xFF},
    {"Ctrl+Home", "\x1b[1;5H", 0xCC},
    {"Ctrl+Home as 1;5~", "\x1b[1;5~", 0xCC},
    {"Ctrl+End", "\x1b[1;5F", 0xCD},
    {"Ctrl+End in SS3 form", "\x1bO5F", 0xCD},
    {"Ins", "\x1b[2~", 0xCE},
    {"Del", "\x1b[3~", 0xCF},
    {"Shift+Del", "\x1b[3;2~", 0xCF},
    {"Ctrl+Left", "\x1b[1;5D", 0xD1},
    {"Ctrl+Right", "\x1b[1;5C", 0xD0},
    {"Ctrl+Shift+Right", "\x1b[1;6C", 0xD0},
    {"F1", "\x1bOP", 0xD2},
    {"F2", "\x1bOQ", 0xD3},
    {"F3", "\x1bOR", 0xD4},
    {"F4", "\x1bOS", 0xD5},
    {"F1 in CSI form", "\x1b[P", 0xD2},
    {"F1 as 11~", "\x1b[11~", 0xD2},
    {"F4 as 14~", "\x1b[14~", 0xD5},
    {"F5", "\x1b[15~", 0xD6},
    {"F6", "\x1b[17~", 0xD7},
    {"F9", "\x1b[20~", 0xDA},
    {"F10", "\x1b[21~", 0xDB},
    {"F11", "\x1b[23~", 0xFF},
    {"F12", "\x1b[24~", 0xFF},
    {"console F1", "\x1b[[A", 0xD2},
    {"console F5", "\x1b[[E", 0xD6},
    {"Ctrl+F1", "\x1b[1;5P", 0xDC},
    {"Ctrl+F1 in SS3 form", "\x1bO5P", 0xDC},
    {"Ctrl+F1 in SS3 form with 1;", "\x1bO1;5P", 0xDC},
    {"Ctrl+F4", "\x1b[1;5S", 0xDF},
    {"Ctrl+F5", "\x1b[15;5~", 0xE0},
    {"Ctrl+F10", "\x1b[21;5~", 0xE5},
    {"Shift+F1", "\x1b[1;2P", 0xFF},
    {"Alt+F1", "\x1b[1;3P", 0xFF},
    {"Ctrl+Alt+F1", "\x1b[1;7P", 0xFF},
    {"Meta+F1", "\x1b[1;9P", 0xFF},
    {"Shift+Tab", "\x1b[Z", 0xFF},
    {"keypad 5", "\x1b[E", 0xFF},
    {"keypad Enter in application mode", "\x1bOM", 13},
    {"keypad 7 in application mode", "\x1bOw", '7'},
    {"Alt+x", "\x1bx", 0xFF},
    {"Alt+[", "\x1b[", 0xFF},
    {"Alt+O", "\x1bO", 0xFF},
    {"Alt+Esc", "\x1b\x1b", 0xFF},
    {"Alt+Up as Esc Esc", "\x1b\x1b[A", 0xFF},
    {"Alt+e acute", "\x1b\xc3\xa9", 0xFF},
    {"unknown tilde key", "\x1b[99~", 0xFF},
    {"mouse report", "\x1b[<0;3;4M", 0xFF},
    {"three parameters", "\x1b[1;5;1A", 0xFF},
    {"e acute", "\xc3\xa9", 0x82},
    {"sharp s", "\xc3\x9f", 0xE1},
    {"box corner", "\xe2\x95\x94", 0xC9},
    {"smiling face", "\xe2\x98\xba", 0x01},
    {"no-break space", "\xc2\xa0", 0xFF},
    {"euro sign", "\xe2\x82\xac", 0xFF},
    {"emoji", "\xf0\x9f\x98\x80", 0xFF},
    {"overlong slash", "\xc0\xaf", 0xFF},
    {"stray continuation byte", "\x80", 0xFF},
    {"cut UTF-8", "\xe2\x95", 0xFF},
};

TEST(decode_key, gives_the_key_code_table)
{
    for (const keystroke& k : keystrokes) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(k.bytes.data());
        EXPECT_EQ(decode_key(bytes, static_cast<int>(k.bytes.size())), k.code) << k.name;
    }
}

// The reader takes bytes while the keystroke wants more, so a whole keystroke must want more
// at every shorter length and no more at its own.
TEST(key_wants_more, frames_whole_keystrokes)
{
    for (const keystroke& k : keystrokes) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(k.bytes.data());
        const int length = static_cast<int>(k.bytes.size());
        const std::string name = k.name;
        // Each of these is also the start of a longer row, as lone Esc is of Up and the cut UTF-8
        // is of the box corner, so its bytes alone cannot show that the keystroke is over. The
        // comparison works on text because name is a std::string; two char pointers would compare
        // addresses.
        if (name == "lone Esc" || name == "Alt+[" || name == "Alt+O" || name == "Alt+Esc" ||
            name == "cut UTF-8")
            continue;  // these end only when no further byte comes
        // Up has three bytes, so it must want more at 1 and 2 and stop at 3. One-byte keystrokes
        // skip this loop and get only the check after it.
        for (int n = 1; n < length; ++n)
            EXPECT_TRUE(key_wants_more(bytes, n)) << k.name << " at " << n;
        EXPECT_FALSE(key_wants_more(bytes, length)) << k.name;
    }
}

// Going from code to glyph and back must return the same code, which fails if two codes share a
// glyph.
TEST(code_page_437, every_code_has_its_own_glyph)
{
    // Code 0 is left out because code_page_437_code returns 0 for a character outside the page.
    // The counter is an int since a std::uint8_t would wrap from 255 to 0 and never end the loop.
    for (int code = 1; code < 256; ++code)
        EXPECT_EQ(code_page_437_code(code_page_437_glyph(static_cast<std::uint8_t>(code))),
                  code)
            << code;
    // Fixed pairs are needed as well, because a table with two glyphs swapped would still pass the
    // round trip.
    EXPECT_EQ(code_page_437_glyph(0x09), U'\u25CB');
    EXPECT_EQ(code_page_437_glyph(0x01), U'\u263A');
    EXPECT_EQ(code_page_437_glyph(0xC9), U'\u2554');
    EXPECT_EQ(code_page_437_code(U'\u20AC'), 0);
}

}  // namespace

/*
 * Turns the cells marked in video_pending into one string of escape sequences and UTF-8 glyphs.
 * compose_screen walks the marks row by row, takes code and attribute from video_memory, and calls
 * attribute_sgr only when the attribute differs from the one last sent. The marks are cleared
 * before the string is returned, so a caller that drops the string leaves those cells out of date
 * on the terminal.
 */
#include "terminal_screen.h"

#include <algorithm>

#include "code_page_437.h"
#include "console.h"

namespace {

// PC colours order the bits blue, green, red; ANSI orders them red, green, blue.
int ansi_colour(int pc)
{
    // Bits 0 and 2 trade places and bit 1 stays: PC 1 becomes ANSI 4, PC 6 becomes 3.
    return (pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2;
}

void append_number(std::string& out, int value)
{
    if (value >= 10)
        append_number(out, value / 10);
    out += static_cast<char>('0' + value % 10);
}

void append_move(std::string& out, int row, int column)
{
    out += "\x1b[";
    append_number(out, row + 1);
    out += ';';
    append_number(out, column + 1);
    out += 'H';
}

}  // namespace

std::string attribute_sgr(std::uint8_t attribute, screen_colours colours)
{
    const int foreground = attribute & 0x0F;
    const int background = attribute >> 4 & 0x07;
    const bool blink = attribute & 0x80;
    std::string sgr = "\x1b[0";
    if (colours == screen_colours::monochrome) {
        // The monochrome adapter's reading of an attribute.
        if (foreground & 0x08)
            sgr += ";1";
        if ((foreground & 0x07) == 1 && background == 0)
            sgr += ";4";
        if (blink)
            sgr += ";5";
        if (background == 7 && (foreground & 0x07) == 0)
            sgr += ";7";
        if (background == 0 && (foreground & 0x07) == 0)
            sgr += ";8";
        sgr += 'm';
        return sgr;
    }
    if (blink)
        sgr += ";5";
    if (foreground >= 8 && colours == screen_colours::eight)
        sgr += ";1";
    sgr += ';';
    // Attribute 0x1E has foreground 14 and background 1: sixteen colours give 93;44, eight give
    // 1;33;44, with bold standing in for the bright bit.
    append_number(sgr, (foreground >= 8 && colours == screen_colours::sixteen ? 90 : 30) +
                           ansi_colour(foreground & 0x07));
    sgr += ';';
    append_number(sgr, 40 + ansi_colour(background));
    sgr += 'm';
    return sgr;
}

std::string compose_screen(terminal_size size, screen_colours colours, bool move_cursor, int row,
                           int column)
{
    std::string out;
    if (!move_cursor)
        out += "\x1b" "7";  // keep the cursor where it is: the screen is written directly
    const int rows = std::min(size.rows, screen_rows);
    const int columns = std::min(size.columns, screen_columns);
    bool drawn = false;
    // No attribute byte equals -1, so the first cell drawn always sends its colours.
    int attribute = -1;
    for (int r = 0; r < rows; ++r) {
        bool in_run = false;
        for (int c = 0; c < columns; ++c) {
            if (!video_pending[r][c]) {
                in_run = false;
                continue;
            }
            // Only the first cell of a run needs a move; the glyphs after it rely on the cursor
            // advancing by itself.
            if (!in_run)
                append_move(out, r, c);
            in_run = true;
            const video_cell cell = video_memory[r][c];
            if (cell.attribute != attribute) {
                out += attribute_sgr(cell.attribute, colours);
                attribute = cell.attribute;
            }
            append_utf8(out, code_page_437_glyph(cell.code));
            drawn = true;
        }
    }
    // Marks outside the terminal's size are cleared too, so those cells are not sent later unless
    // marked again.
    for (auto& pending_row : video_pending)
        std::fill(std::begin(pending_row), std::end(pending_row), false);

    if (drawn)
        out += "\x1b[0m";
    if (move_cursor)
        append_move(out, row, column);
    else if (drawn)
        out += "\x1b" "8";
    else
        out.clear();
    return out;
}

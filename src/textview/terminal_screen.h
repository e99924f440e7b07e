// The cell screen as terminal output: code page 437 glyphs in UTF-8 and SGR colours.
#pragma once

#include <cstdint>
#include <string>

enum class screen_colours { sixteen, eight, monochrome };

struct terminal_size {
    int rows;
    int columns;
};

// The SGR sequence that shows a PC text attribute.
std::string attribute_sgr(std::uint8_t attribute, screen_colours colours);

// Output that shows every pending cell inside the terminal's size and clears the pending
// marks. The cursor ends where it was, or at (row, column) when move_cursor is set.
std::string compose_screen(terminal_size size, screen_colours colours, bool move_cursor,
                           int row, int column);

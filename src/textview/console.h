// The operations the viewer runs on: screen, keyboard, display type, file and console.
// The viewer's logic reaches the machine through these alone.
#pragma once

#include <cstdint>

inline constexpr int screen_rows = 25;
inline constexpr int screen_columns = 80;

struct video_cell {
    std::uint8_t code;       // code page 437 character
    std::uint8_t attribute;  // PC text attribute
};

// Stands for the text-mode video memory, page 0.
extern video_cell video_memory[screen_rows][screen_columns];
// Cells written since the display last showed them.
extern bool video_pending[screen_rows][screen_columns];

using open_file = int;
inline constexpr open_file no_file = -1;

void put_text_row(const char* text, int column, int row, int width, std::uint8_t attribute,
                  int count);
std::uint8_t read_key();
void set_cursor(int row, int column);
std::uint16_t equipment_word();
open_file open_for_reading(const char* name);
int read_bytes(open_file file, char* buffer, int count);
void write_message(const char* text);
[[noreturn]] void exit_with_code(std::uint8_t code);

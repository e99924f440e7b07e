// The file's first lines, cut at CR LF and shown inside a double-line frame.
#pragma once

#include <cstdint>

#include "console.h"

inline constexpr int text_size = 4096;
inline constexpr int max_lines = 25;

struct line_entry {
    std::uint16_t start;
    std::uint16_t present;
};

// The file's data and one end mark after it.
extern char text_buffer[text_size + 1];
// Up to max_lines lines, then the end entry.
extern line_entry line_table[max_lines + 1];

int load_text(open_file file);
void split_lines(int count);
int line_length(const line_entry& line);
void show_text_box(int column, const line_entry* lines);
void draw_frame(int column, int row, int width, int height);

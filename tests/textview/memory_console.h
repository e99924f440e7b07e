// The console operations held in memory: video memory as the screen, scripted keys, named
// files, captured standard output, and the exit code as an exception.
#pragma once

#include <cstdint>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "console.h"

namespace memory_console {

struct program_exit {
    int code;
};

struct state {
    std::uint16_t equipment = 0x20;
    std::vector<std::uint8_t> keys;
    int keys_read = 0;
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable_files;  // open, but every read fails
    std::string output;
    bool cursor_set = false;
    int cursor_row = -1;
    int cursor_column = -1;
    video_cell screen_at_key[screen_rows][screen_columns]{};  // the picture while waiting
};

extern state console;

// Fresh console; video memory holds spaces in attribute 0x07, marked as not written.
void reset();

struct run_result {
    int exit_code;
    std::string output;
};

// Runs the main routine on the words typed after the command's name.
run_result run(const std::vector<std::string>& words);

// Row of video memory (or of the picture while waiting) as UTF-8 glyphs, trailing spaces cut.
std::string row_text(int row);
std::string row_text_at_key(int row);
// True when no cell of the row was written.
bool row_untouched(int row);

}  // namespace memory_console

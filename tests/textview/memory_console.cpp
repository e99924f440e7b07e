/*
 * Backs the console operations with the global `console` state and the video arrays, so that the
 * viewer's main routine can run inside a test. A test calls reset(), fills in keys, files and
 * equipment, then calls run(), which builds an argument list and hands control to the program. The
 * program calls back into the functions at the end, and exit_with_code() throws to bring control
 * back to run(). The outcome is then read from the run_result, `console` and the video arrays.
 */
#include "memory_console.h"

#include <algorithm>
#include <stdexcept>

#include "code_page_437.h"
#include "viewer.h"

namespace memory_console {

state console;

namespace {
struct memory_file {
    std::string name;
    std::size_t position;
};
std::vector<memory_file> open_files;  // a handle is an index
}

void reset()
{
    console = state{};
    // Handles start again from 0, so a handle kept from before a reset would name another file or
    // none.
    open_files.clear();
    for (auto& row : video_memory)
        std::fill(std::begin(row), std::end(row), video_cell{' ', 0x07});
    for (auto& row : video_pending)
        std::fill(std::begin(row), std::end(row), false);
    video_segment = 0;
    text_attribute = 0;
}

run_result run(const std::vector<std::string>& words)
{
    // Entry 0 takes the place of the command's name. The other pointers borrow from `words`, which
    // outlives the call.
    std::vector<const char*> list{""};
    for (const auto& word : words)
        list.push_back(word.c_str());
    try {
        textview_main(static_cast<int>(list.size()), list.data());
    } catch (const program_exit& end) {
        return {end.code, console.output};
    }
}

namespace {
std::string glyph_text(const video_cell (&cells)[screen_columns])
{
    std::string text;
    for (const video_cell& cell : cells)
        append_utf8(text, code_page_437_glyph(cell.code));
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text
    // is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
}  // namespace

std::string row_text(int row)
{
    return glyph_text(video_memory[row]);
}

std::string row_text_at_key(int row)
{
    return glyph_text(console.screen_at_key[row]);
}

bool row_untouched(int row)
{
    return std::none_of(std::begin(video_pending[row]), std::end(video_pending[row]),
                        [](bool written) { return written; });
}

}  // namespace memory_console

using memory_console::console;

std::uint8_t read_key()
{
    // Copied before the key is handed over, so drawing done after the key leaves this picture
    // alone. A later read replaces it.
    std::copy(&video_memory[0][0], &video_memory[0][0] + screen_rows * screen_columns,
              &console.screen_at_key[0][0]);
    // run() catches program_exit alone, so this logic_error passes through it and fails the test.
    if (console.keys_read >= static_cast<int>(console.keys.size()))
        throw std::logic_error("the program asked for more keys than the test scripted");
    return console.keys[console.keys_read++];
}

void set_cursor(int row, int column)
{
    console.cursor_set = true;
    console.cursor_row = row;
    console.cursor_column = column;
}

std::uint16_t equipment_word()
{
    return console.equipment;
}

open_file open_for_reading(const char* name)
{
    const bool readable = console.files.count(name) != 0;
    // A name listed here but not in `files` still gets a handle, and read_bytes then delivers 0
    // bytes for it.
    const bool unreadable = std::find(console.unreadable_files.begin(),
                                      console.unreadable_files.end(),
                                      name) != console.unreadable_files.end();
    if (!readable && !unreadable)
        return no_file;
    memory_console::open_files.push_back({name, 0});
    return static_cast<open_file>(memory_console::open_files.size() - 1);
}

int read_bytes(open_file file, char* buffer, int count)
{
    auto& open = memory_console::open_files.at(static_cast<std::size_t>(file));
    const auto found = console.files.find(open.name);
    if (found == console.files.end())
        return 0;
    const std::string& bytes = found->second;
    // The min keeps the unsigned subtraction from wrapping. With 5000 bytes and a count of 4096,
    // successive reads deliver 4096, 904 and then 0.
    const std::size_t left = bytes.size() - std::min(open.position, bytes.size());
    const std::size_t delivered = std::min(static_cast<std::size_t>(count), left);
    std::copy_n(bytes.data() + open.position, delivered, buffer);
    open.position += delivered;
    return static_cast<int>(delivered);
}

void write_message(const char* text)
{
    console.output += text;
}

void exit_with_code(std::uint8_t code)
{
    throw memory_console::program_exit{code};
}

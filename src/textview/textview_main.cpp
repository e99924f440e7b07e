/*
 * Runs the viewer from start to exit. The equipment word selects the video segment and the
 * attribute, which a -c switch as the last word can replace on a colour screen. A named file is
 * then loaded, split and framed, and the key pressed afterwards becomes the exit code. The
 * attribute has to be settled before the first row is drawn, because the drawing calls use it.
 */
#include "viewer.h"

#include "console.h"
#include "text_box.h"

std::uint16_t video_segment;
std::uint8_t text_attribute;

namespace {

constexpr std::uint16_t colour_segment = 0xB800;
constexpr std::uint16_t monochrome_segment = 0xB000;
constexpr std::uint8_t colour_attribute = 0x1E;
constexpr std::uint8_t monochrome_attribute = 0x0F;
constexpr int box_column = 4;

[[noreturn]] void fail(const char* message)
{
    write_message(message);
    write_message("\n");
    exit_with_code(1);
}

}  // namespace

// Accepts both cases by lowering letters first: 'E' becomes 'e' and gives 14. Any other character
// ends the program through fail, so callers need no error value.
int hex_digit(char character)
{
    auto c = static_cast<unsigned char>(character);
    if (c >= 'A' && c <= 'Z')
        c += 0x20;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    fail("-c option must use valid hex char's");
}

void parse_colour_switch(const char* characters)
{
    int length = 0;
    while (characters[length] != 0)
        ++length;
    if (length != 4)
        fail("Wrong syntax for -c option, require 4 hex char's");

    // The first digit is read two codes lower above '1', so its accepted range runs
    // '0'-'1', then '2'-';' for 0-9 and 'c'-'h' for 10-15.
    auto first = static_cast<unsigned char>(characters[0]);
    if (first > '1')
        first -= 2;
    // For "1E07" this is 16 * 1 + 14 = 0x1E; a leading 'c' was lowered to 'a' and counts as 10.
    text_attribute = static_cast<std::uint8_t>(16 * hex_digit(static_cast<char>(first)) +
                                               hex_digit(characters[1]));
    // The last two digits are only checked; their values are not kept.
    hex_digit(characters[2]);
    hex_digit(characters[3]);
}

void textview_main(int count, const char* const* words)
{
    if ((equipment_word() & 0x30) == 0x30) {
        video_segment = monochrome_segment;
        text_attribute = monochrome_attribute;
    } else {
        video_segment = colour_segment;
        const char* last = words[count - 1];
        if (last[0] == '-' && (last[1] == 'c' || last[1] == 'C')) {
            // The switch leaves the count, so on its own it is not taken for a file name.
            --count;
            parse_colour_switch(last + 2);
        } else {
            text_attribute = colour_attribute;
        }
    }

    const bool file_named = count > 1;
    if (file_named) {
        put_text_row("", 0, 0, screen_columns, text_attribute, screen_rows - 1);
        const open_file file = open_for_reading(words[1]);
        if (file == no_file)
            exit_with_code(1);
        split_lines(load_text(file));
        show_text_box(box_column, line_table);
    }

    std::uint8_t code = read_key();
    if (code >= 'A' && code <= 'Z')
        code += 0x20;

    if (file_named) {
        put_text_row("", 0, screen_rows - 1, screen_columns, text_attribute, 1);
        set_cursor(screen_rows - 2, 0);
    }
    exit_with_code(code);
}

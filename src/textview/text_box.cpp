#include "text_box.h"

#include "viewer.h"

char text_buffer[text_size + 1];
line_entry line_table[max_lines + 1];

namespace {

constexpr char cr = 0x0D;
constexpr char lf = 0x0A;

// Position of the CR of the first CR LF pair in [from, count), or -1.
int find_line_end(int from, int count)
{
    for (int q = from; q + 1 < count; ++q)
        if (text_buffer[q] == cr && text_buffer[q + 1] == lf)
            return q;
    return -1;
}

// One row of the frame, cut at the screen's width: cells beyond the right edge are never
// shown, so a frame wider than the screen simply loses its right side.
int lay_out_frame_row(char* cells, int width, char left, char fill, char right)
{
    const int laid = width < screen_columns ? width : screen_columns;
    for (int i = 0; i < laid; ++i)
        cells[i] = i == 0 ? left : i == width - 1 ? right : fill;
    cells[laid] = 0;
    return laid;
}

}  // namespace

int load_text(open_file file)
{
    const int count = read_bytes(file, text_buffer, text_size);
    text_buffer[count] = 0;
    return count;
}

void split_lines(int count)
{
    line_table[0] = {0, 1};
    int p = 0;
    int k = 1;
    for (; k < max_lines; ++k) {
        const int q = find_line_end(p, count);
        if (q < 0)
            break;
        text_buffer[q + 1] = 0;
        p = q + 2;
        line_table[k] = {static_cast<std::uint16_t>(p), 1};
    }
    if (k == max_lines) {
        // The last line that is kept ends at its own CR LF; the rest of the text is ignored.
        const int q = find_line_end(p, count);
        if (q >= 0)
            text_buffer[q + 1] = 0;
    }
    line_table[k] = {0, 0};
}

int line_length(const line_entry& line)
{
    int length = 0;
    while (text_buffer[line.start + length] != 0)
        ++length;
    return length;
}

void show_text_box(int column, const line_entry* lines)
{
    int widest = 0;
    int first = -1;
    int shown = 0;
    int i = 0;
    for (; lines[i].present; ++i) {
        const int length = line_length(lines[i]);
        if (length > widest)
            widest = length;
        if (first < 0 && length > 1)
            first = i;
        if (first >= 0)
            ++shown;
    }
    if (first < 0)
        first = 0;

    draw_frame(column, first, widest + 4, shown + 2);
    for (int line = first; lines[line].present; ++line)
        put_text_row(text_buffer + lines[line].start, column + 2, line + 1, widest,
                     text_attribute, 1);
}

void draw_frame(int column, int row, int width, int height)
{
    char cells[screen_columns + 1];
    int laid = lay_out_frame_row(cells, width, '\xC9', '\xCD', '\xBB');
    put_text_row(cells, column, row, laid, text_attribute, 1);
    laid = lay_out_frame_row(cells, width, '\xC8', '\xCD', '\xBC');
    put_text_row(cells, column, row + height - 1, laid, text_attribute, 1);
    laid = lay_out_frame_row(cells, width, '\xBA', ' ', '\xBA');
    put_text_row(cells, column, row + 1, laid, text_attribute, height - 2);
}

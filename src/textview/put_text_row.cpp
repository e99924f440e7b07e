#include "console.h"

#include <algorithm>

video_cell video_memory[screen_rows][screen_columns];
bool video_pending[screen_rows][screen_columns];

void put_text_row(const char* text, int column, int row, int width, std::uint8_t attribute,
                  int count)
{
    // Lay out only the cells that land on the screen; the text is walked from its start all
    // the same, so a row starting left of column 0 shows the right characters.
    video_cell cells[screen_columns];
    int first = 0;  // index of the first laid-out cell within the row
    int laid = 0;
    bool ended = false;
    for (int i = 0; i < width; ++i) {
        const auto byte = static_cast<unsigned char>(ended ? 0 : text[i]);
        if (byte == 0 || byte == 0x0D || byte == 0x0A)
            ended = true;
        const int at = column + i;
        if (at < 0)
            continue;
        if (at >= screen_columns)
            break;
        if (laid == 0)
            first = i;
        cells[laid++] = {ended ? std::uint8_t{0x20} : byte, attribute};
    }
    if (laid == 0)
        return;
    for (int r = row; r < row + count; ++r) {
        if (r < 0)
            continue;
        if (r >= screen_rows)
            break;
        std::copy_n(cells, laid, &video_memory[r][column + first]);
        std::fill_n(&video_pending[r][column + first], laid, true);
    }
}

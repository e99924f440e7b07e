// Files and the picture the viewer shows for them while it waits for the key, shared by the
// logic's tests and the end-to-end test on a real terminal.
#pragma once

#include <ostream>
#include <string>
#include <vector>

struct frame_case {
    const char* name;
    std::string bytes;
    std::vector<std::string> rows;  // from row 0; rows not listed are blank
};

inline void PrintTo(const frame_case& c, std::ostream* out)
{
    *out << c.name;
}

inline std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

inline std::vector<frame_case> frame_cases()
{
    using namespace std::string_literals;
    std::vector<frame_case> cases = {
        {"empty_file", "", {"    ╔══╗", "    ╚══╝"}},
        {"hello_crlf",
         "Hello\r\n",
         {"    ╔════════╗", "    ║ Hello  ║", "    ║        ║", "    ╚════════╝"}},
        {"blank_leading_lines",
         "\r\n\r\nHi\r\n",
         {"", "", "    ╔═════╗", "    ║ Hi  ║", "    ║     ║", "    ╚═════╝"}},
        {"only_blank_lines", "\r\n\r\n", {"    ╔═══╗", "    ╚═ ═╝"}},
        {"one_character_last_line", "\r\nx", {"    ╔═══╗", "    ╚═ ═╝", "      x"}},
        {"lone_cr_and_lf_inside_lines",
         "ab\rcd\r\nef\ngh\r\n",
         {"    ╔════════╗", "    ║ ab     ║", "    ║ ef     ║", "    ║        ║",
          "    ╚════════╝"}},
        {"tab_and_ctrl_z",
         "a\tb\x1a\r\n",
         {"    ╔═══════╗", "    ║ a○b→  ║", "    ║       ║", "    ╚═══════╝"}},
        {"zero_byte",
         "ab\0cd\r\nxy\r\n"s,
         {"    ╔═════╗", "    ║ ab  ║", "    ║ xy  ║", "    ║     ║", "    ╚═════╝"}},
        {"lf_line_ends",
         "one\ntwo\n",
         {"    ╔══════════╗", "    ║ one      ║", "    ╚══════════╝"}},
        {"widest_line_that_fits",
         repeat("a", 71) + "\r\n",
         {"    ╔" + repeat("═", 74) + "╗", "    ║ " + repeat("a", 71) + "  ║",
          "    ║" + repeat(" ", 74) + "║", "    ╚" + repeat("═", 74) + "╝"}},
        {"line_longer_than_72_clipped",
         repeat("b", 80) + "\r\n",
         {"    ╔" + repeat("═", 75), "    ║ " + repeat("b", 74), "    ║",
          "    ╚" + repeat("═", 75)}},
        {"more_than_4096_bytes",
         "Hi\r\n" + repeat("y", 5000) + "\r\nlast\r\n",
         {"    ╔" + repeat("═", 75), "    ║ Hi", "    ║ " + repeat("y", 74),
          "    ╚" + repeat("═", 75)}},
    };
    // 24 short lines, then a 25th that ends at its own CR LF, then longer lines that do not
    // count: the frame stays 7 wide and runs off the bottom of the screen.
    frame_case many{"more_than_25_lines",
                    repeat("a\r\n", 24) + "bb\r\n" + repeat("cccccccccc\r\n", 3),
                    {"    ╔═════╗"}};
    for (int row = 1; row < 25; ++row)
        many.rows.push_back("    ║ a   ║");
    cases.push_back(many);
    return cases;
}

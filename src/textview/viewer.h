// The viewer's main routine and its program-wide display values.
#pragma once

#include <cstdint>

extern std::uint16_t video_segment;
extern std::uint8_t text_attribute;

// words[0] stands for the program and is never used; the file is words[1].
[[noreturn]] void textview_main(int count, const char* const* words);
void parse_colour_switch(const char* characters);
int hex_digit(char character);

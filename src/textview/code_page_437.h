// Code page 437 glyphs as Unicode, both ways.
#pragma once

#include <cstdint>
#include <string>

char32_t code_page_437_glyph(std::uint8_t code);
// The code whose glyph is the given character, or 0 when code page 437 has none.
std::uint8_t code_page_437_code(char32_t glyph);
void append_utf8(std::string& out, char32_t glyph);

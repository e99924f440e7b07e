// One keystroke's bytes from a terminal in raw mode, and the key code they stand for.
#pragma once

#include <cstdint>

// True while the bytes so far are the start of a longer keystroke (an escape sequence or a
// UTF-8 character); the reader then waits briefly for the next byte.
bool key_wants_more(const unsigned char* bytes, int count);

// The key code of one whole keystroke: its character's code, a code from the key code table,
// 27 for a lone Esc, or 0xFF for Alt combinations and keys that have neither.
std::uint8_t decode_key(const unsigned char* bytes, int count);

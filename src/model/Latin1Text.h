#pragma once

#include <string>
#include <string_view>

// Library texts are Latin-1 bytes; files for other programs and terminals take UTF-8.
std::string Latin1ToUtf8(std::string_view latin1);

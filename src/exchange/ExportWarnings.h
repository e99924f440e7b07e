#pragma once

#include "MovObj.h"

#include <string>
#include <vector>

// One line per part that gives no usable model, for the exports to show: the part is still
// written (the file is the library's), but it will not simulate. Names are UTF-8.
// For example: part 2 "MOV18-5": no usable model: N is 0 (alpha is between -1 and 1)
std::vector<std::string> UnusablePartWarnings(const std::vector<CMovObj>& parts);

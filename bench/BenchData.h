#pragma once

#include <cstddef>
#include <string>

// Libraries for the benchmarks, the same bytes on every run.

// A library of parts as the program saves it, every part different.
std::string MakeLibrary(std::size_t parts);

// At least size bytes (within 1000 blocks) of well-formed blocks none of which has an SRC line; the only "*SRC"
// of the file is its very last text.
std::string MakeLateSrcLibrary(std::size_t size);

// A good header followed by binary junk, about size bytes in all. With keys, the junk
// holds ".ENDS" every 4 KiB and ends with "*SRC", so all of it is cut into blocks and parsed.
std::string MakeJunkLibrary(std::size_t size, bool withKeys);

#pragma once

// The number of colours the terminal named by TERM says it has: 0 when it describes itself
// without colours, -1 when it is unknown.
int terminal_colour_count();

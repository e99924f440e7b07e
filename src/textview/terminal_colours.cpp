#include "terminal_colours.h"

#include <unistd.h>

// term.h defines many short lower-case macros, so it stays in this file alone.
#include <curses.h>
#include <term.h>

int terminal_colour_count()
{
    int status = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &status) != OK)
        return -1;
    const int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    if (colours == -1)
        return 0;  // the description has no colours at all
    return colours < 0 ? -1 : colours;
}

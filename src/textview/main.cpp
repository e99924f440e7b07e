#include "viewer.h"

int main(int argc, char** argv)
{
    // The check that memory holds the program's data and stack (exit code 2, "not enough
    // memory") has no counterpart here: the data is static and the system sets up the stack.

    // The shell has split the words already; the first entry stands for the program.
    static char program[] = "";
    static const char* no_words[] = {program};
    if (argc < 1)
        textview_main(1, no_words);
    argv[0] = program;
    textview_main(argc, argv);
}

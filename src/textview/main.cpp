#include "viewer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char help_text[] =
    "Usage: textview [FILE [WORD...]] [-cXXXX]\n"
    "Show the first lines of FILE in a double-line frame on the terminal, wait for\n"
    "one key and end with that key's code as the exit status, for a script to\n"
    "branch on.\n"
    "\n"
    "  -cXXXX, -CXXXX  only as the last word: the colour as a PC text attribute,\n"
    "                  background and blink, then foreground (default -c1e71,\n"
    "                  yellow on blue); the first digit is read two codes lower\n"
    "                  above 1: 0-1, then 2-; for 0-9 and c-h for 10-15; the last\n"
    "                  two must be hex digits but are not used\n"
    "  --help          show this help (only as the one word; a file of that name\n"
    "                  is ./--help)\n"
    "  --version       show the version (only as the one word)\n"
    "\n"
    "Only the first 4096 bytes of FILE count, cut into at most 25 lines at CR LF\n"
    "pairs; what does not fit on the 80 x 25 screen is cut off. Without FILE\n"
    "textview only waits for the key. Words after FILE are ignored. When standard\n"
    "input is not a terminal, its first byte is the key. NO_COLOR set and not\n"
    "empty, or a TERM of fewer than 8 colours: bright text on black, and -c is an\n"
    "ordinary word.\n"
    "\n"
    "Exit status: the key's code: for a key with a character its code page 437\n"
    "code (A-Z give a-z; Enter 13, Tab 9, Backspace 8, Esc 27, Ctrl+A 1); Up 30,\n"
    "Down 31, Left 29, Right 28; Home 200, End 201, PgUp 202, PgDn 203; Ctrl+Home\n"
    "204, Ctrl+End 205, Ctrl+Left 209, Ctrl+Right 208; Ins 206, Del 207; F1-F10\n"
    "210-219, Ctrl+F1-Ctrl+F10 220-229; 255 for any other key, Alt with a key and\n"
    "the end of piped input. 1 for a bad -c switch (with a message) or a file that\n"
    "cannot be opened; 128 plus its number when a signal ends it; 0 after --help\n"
    "and --version.\n"
    "\n"
    "See 'man textview'.\n";

// A standard stream the caller closed (<&-) would be the number open() gives the file, and
// the key would be read from the file. /dev/null, opened the wrong way round, keeps the
// number taken and fails as the closed stream did: no key is the end of input.
void hold_closed_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

// Help and the version go to standard output; a write that fails is no success.
[[noreturn]] void print_and_exit(const char* text)
{
    for (std::size_t length = std::strlen(text); length > 0;) {
        const ssize_t done = ::write(STDOUT_FILENO, text, length);
        if (done <= 0)
            _exit(1);
        text += done;
        length -= static_cast<std::size_t>(done);
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    // The check that memory holds the program's data and stack (exit code 2, "not enough
    // memory") has no counterpart here: the data is static and the system sets up the stack.

    hold_closed_standard_streams();

    // What a Unix command is asked first; the viewer itself never sees these words.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        print_and_exit(help_text);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        print_and_exit("textview " MOV_VERSION "\n");

    // The shell has split the words already; the first entry stands for the program.
    static char program[] = "";
    static const char* no_words[] = {program};
    if (argc < 1)
        textview_main(1, no_words);
    argv[0] = program;
    textview_main(argc, argv);
}

// The console operations on a Unix terminal: the cell screen shown on the controlling
// terminal, keys from standard input in raw mode, files and standard output through the
// system calls.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "console.h"
#include "key_decoder.h"
#include "terminal_colours.h"
#include "terminal_screen.h"
#include "viewer.h"

namespace {

constexpr int sequence_wait_ms = 50;  // a lone Esc is one whose sequence never follows
constexpr int key_bytes_max = 32;
constexpr std::uint8_t no_key = 0xFF;
// Every catchable signal that ends the program or stops it; each gives the terminal back.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,
                                  SIGBUS,  SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
                                  SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU, SIGXFSZ,
                                  SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
constexpr int stopping_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

int display = -2;  // the terminal the screen is shown on; -1 when there is none, -2 unopened
int colour_count = -1;  // as the terminal describes itself; -1 when it says nothing
bool cursor_moved;
int cursor_row;
int cursor_column;

termios saved_settings;
termios raw_settings;
volatile std::sig_atomic_t raw_mode;        // raw_settings are in force
volatile std::sig_atomic_t waiting_for_key;  // raw mode is wanted, also after a stop
volatile std::sig_atomic_t redraw_wanted;    // continued after a stop or resized: show the picture again
bool ever_shown[screen_rows][screen_columns];  // cells the terminal has been given
sigset_t mask_before_raw_mode;  // SIGWINCH and SIGCONT are held while raw mode is wanted

void write_all(int fd, const char* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t done = ::write(fd, bytes, count);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return;  // a display or output that is gone loses the rest; nothing to report to
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

void show_screen()
{
    if (display == -2)
        display = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    terminal_size size{screen_rows, screen_columns};
    winsize window{};
    if (display >= 0 && ::ioctl(display, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
        window.ws_col > 0)
        size = {window.ws_row, window.ws_col};
    const screen_colours colours = video_segment == 0xB000 ? screen_colours::monochrome
                                   : colour_count >= 0 && colour_count < 16
                                       ? screen_colours::eight
                                       : screen_colours::sixteen;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_columns; ++c)
            ever_shown[r][c] = ever_shown[r][c] || video_pending[r][c];
    const std::string out =
        compose_screen(size, colours, cursor_moved, cursor_row, cursor_column);
    cursor_moved = false;
    if (display >= 0)
        write_all(display, out.data(), out.size());
}

// Whatever the shell printed while the program was stopped is painted over again; cells
// never drawn stay as the terminal has them.
void redraw_screen()
{
    redraw_wanted = 0;
    for (int r = 0; r < screen_rows; ++r)
        for (int c = 0; c < screen_columns; ++c)
            video_pending[r][c] = video_pending[r][c] || ever_shown[r][c];
    show_screen();
}

void leave_raw_mode()
{
    if (raw_mode) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        raw_mode = 0;
    }
}

bool in_foreground()
{
    const pid_t group = ::tcgetpgrp(STDIN_FILENO);
    return group >= 0 && group == ::getpgrp();
}

extern "C" void on_ending_signal(int signal_number)
{
    leave_raw_mode();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);  // delivered, with its default action, once the handler returns
}

extern "C" void on_stopping_signal(int signal_number)
{
    const int saved_errno = errno;
    leave_raw_mode();
    struct sigaction own{};
    ::sigaction(signal_number, nullptr, &own);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &just_this, nullptr);  // the program stops here
    ::sigprocmask(SIG_BLOCK, &just_this, nullptr);
    ::sigaction(signal_number, &own, nullptr);
    errno = saved_errno;
}

// Raw mode again only in the foreground: in the background the next read stops the program
// with SIGTTIN, and the continue after fg comes back here. Set even when raw mode was never
// left, as after SIGSTOP: the shell may have put its own settings back meanwhile.
extern "C" void on_continue(int)
{
    const int saved_errno = errno;
    if (waiting_for_key && in_foreground() &&
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings) == 0) {
        raw_mode = 1;
        redraw_wanted = 1;
    }
    errno = saved_errno;
}

// A terminal resized while the picture shows may have cut, wrapped or scrolled it away.
extern "C" void on_resize(int)
{
    if (waiting_for_key && raw_mode)
        redraw_wanted = 1;
}

void install_signal_handlers()
{
    struct sigaction action{};
    sigfillset(&action.sa_mask);
    action.sa_handler = on_ending_signal;
    for (const int s : ending_signals)
        ::sigaction(s, &action, nullptr);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        ::sigaction(s, &action, nullptr);
    action.sa_handler = on_stopping_signal;
    for (const int s : stopping_signals)
        ::sigaction(s, &action, nullptr);
    // No SA_RESTART: the wait for a key wakes up to draw the picture again.
    action.sa_handler = on_continue;
    ::sigaction(SIGCONT, &action, nullptr);
    action.sa_handler = on_resize;
    ::sigaction(SIGWINCH, &action, nullptr);
}

// The one place raw mode is entered; leave_raw_mode undoes it on every way out.
bool enter_raw_mode()
{
    if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0)
        return false;
    termios raw = saved_settings;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    raw_settings = raw;
    install_signal_handlers();
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGWINCH);
    sigaddset(&held, SIGCONT);
    ::sigprocmask(SIG_BLOCK, &held, &mask_before_raw_mode);
    waiting_for_key = 1;
    raw_mode = 1;
    // Keys typed before the program started stay queued and are read first. Started in the
    // background, the call stops the program (SIGTTOU) and is interrupted when fg continues it.
    int set;
    while ((set = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_settings)) != 0 && errno == EINTR) {
    }
    if (set != 0) {
        raw_mode = 0;
        waiting_for_key = 0;
        ::sigprocmask(SIG_SETMASK, &mask_before_raw_mode, nullptr);
        return false;
    }
    return true;
}

// The mask with SIGWINCH and SIGCONT let through: only the wait for input takes them, so a
// resize or continue during a repaint is seen before the next wait rather than after it.
sigset_t waiting_mask()
{
    sigset_t mask;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask);
    sigdelset(&mask, SIGWINCH);
    sigdelset(&mask, SIGCONT);
    return mask;
}

// One byte from standard input; waits at most wait_ms (forever when negative).
bool read_byte(unsigned char& byte, int wait_ms)
{
    for (;;) {
        if (redraw_wanted)
            redraw_screen();
        const sigset_t unblocked = waiting_mask();
        if (waiting_for_key && !raw_mode) {
            // Continued in the background: the read itself must stop the program with
            // SIGTTIN, as a wait for input would not; the continue after fg interrupts it.
            sigset_t held;
            ::sigprocmask(SIG_SETMASK, &unblocked, &held);
            const ssize_t done = redraw_wanted ? -1 : ::read(STDIN_FILENO, &byte, 1);
            const int read_errno = errno;
            ::sigprocmask(SIG_SETMASK, &held, nullptr);
            if (done == 1)
                return true;
            if (redraw_wanted || (done < 0 && read_errno == EINTR))
                continue;
            return false;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        const timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1000000L};
        const int got = ::ppoll(&ready, 1, wait_ms >= 0 ? &wait : nullptr, &unblocked);
        if (got < 0 && errno == EINTR)
            continue;  // a resize, or a continue after a stop, wants the picture again first
        if (got <= 0)
            return false;
        const ssize_t done = ::read(STDIN_FILENO, &byte, 1);
        if (done < 0 && errno == EINTR)
            continue;
        return done == 1;
    }
}

std::uint8_t read_terminal_key()
{
    unsigned char bytes[key_bytes_max];
    int count = 0;
    if (!read_byte(bytes[0], -1))
        return no_key;  // the terminal is gone
    count = 1;
    while (key_wants_more(bytes, count)) {
        unsigned char byte;
        if (!read_byte(byte, sequence_wait_ms))
            break;
        if (count == key_bytes_max) {
            // Too long for any key we know: swallow it to its end so nothing leaks to the
            // shell.
            while (!(byte >= 0x40 && byte <= 0x7E) && read_byte(byte, sequence_wait_ms)) {
            }
            return no_key;
        }
        bytes[count++] = byte;
    }
    return decode_key(bytes, count);
}

}  // namespace

std::uint8_t read_key()
{
    show_screen();
    if (!::isatty(STDIN_FILENO)) {
        // A script's key: one byte as it is. The end of input (or an error) has no key.
        unsigned char byte;
        if (!read_byte(byte, -1) || byte == 0)
            return no_key;
        return byte;
    }
    if (!enter_raw_mode())
        return no_key;
    const std::uint8_t code = read_terminal_key();
    waiting_for_key = 0;
    leave_raw_mode();
    ::sigprocmask(SIG_SETMASK, &mask_before_raw_mode, nullptr);
    return code;
}

void set_cursor(int row, int column)
{
    cursor_moved = true;
    cursor_row = row;
    cursor_column = column;
}

std::uint16_t equipment_word()
{
    constexpr std::uint16_t colour_80x25 = 0x20;
    constexpr std::uint16_t monochrome_80x25 = 0x30;
    const char* no_colour = std::getenv("NO_COLOR");
    if (no_colour != nullptr && no_colour[0] != 0)
        return monochrome_80x25;
    colour_count = terminal_colour_count();
    return colour_count >= 0 && colour_count < 8 ? monochrome_80x25 : colour_80x25;
}

open_file open_for_reading(const char* name)
{
    // Without O_NONBLOCK a FIFO nobody writes to would hold the program in open(); opened
    // this way, reading it finds the end at once, and the file counts as empty.
    const int fd = ::open(name, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return no_file;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return no_file;
    }
    // A writer that is there but slow is waited for, as with any pipe.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

int read_bytes(open_file file, char* buffer, int count)
{
    // A pipe may deliver a request in parts; only the end of the data gives fewer bytes.
    int done = 0;
    while (done < count) {
        const ssize_t got = ::read(file, buffer + done, static_cast<std::size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        done += static_cast<int>(got);
    }
    return done;
}

void write_message(const char* text)
{
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    write_all(STDOUT_FILENO, text, length);
}

void exit_with_code(std::uint8_t code)
{
    show_screen();
    waiting_for_key = 0;
    leave_raw_mode();
    std::_Exit(code);
}

// The real textview in a real terminal: tmux at 80 x 25, keys typed with send-keys, the screen
// read back with its colours. Also the program with no terminal at all.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "frame_cases.h"

// Runs the textview binary at TEXTVIEW_PATH inside a private tmux server and checks its text,
// colours, cursor, exit code and terminal settings. viewer_terminal writes a shell script that
// starts the program and reports through small files in a temporary folder, which the wait
// functions poll until a deadline. Screens captured from tmux are parsed into styled cells, and
// the row helpers compare these with what a test expects. A test calls start first, waits for the
// key reader before it types keys or sends a signal, and calls wait_for_exit before it judges the
// final screen. The last test goes round tmux and runs the program through sh in a session of its
// own.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each wait function takes a fresh deadline from it, so a failing test with several waits can last
// a multiple of this.
constexpr auto patience = 10s;  // a bound against hanging, not a measure of speed

// The status is the exit code, 128 plus the signal number for a program ended by a signal, or -1
// when the pipe or the start failed. The output holds standard output alone; standard error stays
// that of the test.
struct command_result {
    int status;
    std::string output;
};

// Runs a program with no shell in between; standard input is /dev/null.
command_result run_command(const std::vector<std::string>& words, bool new_session = false)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return {-1, ""};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child carries these out in the order added: the write end has to become descriptor 1
    // before both original ends are closed.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A new session has no controlling terminal, so the child cannot reach the tester's terminal
    // through /dev/tty.
    if (new_session)
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The pointers borrow the memory of words, which outlives the spawn call. The cast is there
    // because argv is declared without const.
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The p variant searches PATH, so callers can pass plain names such as tmux or sh.
    const int spawned =
        posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    // Reading comes before waitpid, because a child that fills the pipe would otherwise block for
    // ever. The read gives 0 only once no process holds the write end, which is why the parent has
    // closed its own copy; a grandchild that inherits it keeps the loop going.
    for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_ends[0]);
    // Checked only here so that both pipe ends are closed on this path too. With no child the loop
    // above meets the end at once.
    if (spawned != 0)
        return {-1, ""};
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Follows the shell's convention: exit 3 gives 3, an end by SIGTERM (15) gives 143.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

// Makes one shell word of any text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quote(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A missing file and an empty one both give an empty string, so callers that must tell them apart
// check for existence or emptiness themselves.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One screen cell as tmux holds it. Colours are ANSI numbers, -1 for the default.
struct cell {
    // One whole UTF-8 sequence, so up to four bytes. The default blank makes padded cells read as
    // empty screen.
    std::string glyph = " ";
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool blink = false;
};

using screen = std::vector<std::vector<cell>>;

// Applies the parameters of one ESC [ ... m sequence to the running style, from left to right;
// codes not listed here change nothing. For example 1;33;44 gives bold, foreground 3 and
// background 4.
void apply_sgr(cell& style, const std::string& parameters)
{
    std::vector<int> codes;
    std::stringstream list(parameters);
    // An empty parameter counts as 0, a reset, as terminals treat it.
    for (std::string code; std::getline(list, code, ';');)
        codes.push_back(code.empty() ? 0 : std::stoi(code));
    // A bare ESC [ m has no parameters at all and also means reset.
    if (codes.empty())
        codes.push_back(0);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        // The bright ranges land on 8 to 15: code 93 gives 93 - 90 + 8 = 11, the same number that
        // 38;5;11 gives, so both spellings compare equal.
        if (code == 0)
            style = cell{};
        else if (code == 1)
            style.bold = true;
        else if (code == 22)
            style.bold = false;
        else if (code == 5)
            style.blink = true;
        else if (code == 25)
            style.blink = false;
        else if (code >= 30 && code <= 37)
            style.foreground = code - 30;
        else if (code >= 90 && code <= 97)
            style.foreground = code - 90 + 8;
        else if (code == 39)
            style.foreground = -1;
        else if (code >= 40 && code <= 47)
            style.background = code - 40;
        else if (code >= 100 && code <= 107)
            style.background = code - 100 + 8;
        else if (code == 49)
            style.background = -1;
        else if ((code == 38 || code == 48) && i + 2 < codes.size() && codes[i + 1] == 5) {
            (code == 38 ? style.foreground : style.background) = codes[i + 2];
            // Steps over the 5 and the colour index. Left in place, the 5 would be read as blink
            // and the index as a code of its own.
            i += 2;
        }
    }
}

// The output of capture-pane -p -e -N: styles carry on until changed.
screen parse_capture(const std::string& text, int columns)
{
    screen rows(1);
    // Lives outside the loop because a style set on one row still holds on the next until a
    // sequence changes it.
    cell style;
    // The header does not advance i, since an escape sequence, a newline and a glyph each take a
    // different number of bytes.
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            // Parameter bytes run up to the final byte, which lies between 0x40 and 0x7E and names
            // the kind of sequence.
            std::size_t end = i + 2;
            while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E))
                ++end;
            // Sequences of another kind are skipped without effect. One cut off by the end of the
            // text leaves end at the size, so i passes it and the loop stops.
            if (end < text.size() && text[end] == 'm')
                apply_sgr(style, text.substr(i + 2, end - i - 2));
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            rows.emplace_back();
            ++i;
            continue;
        }
        // The lead byte tells the length: the frame character ═ starts with 0xE2 and takes 3
        // bytes. The text must be valid UTF-8, and each character counts as one column.
        std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        // Copies the style with its blank glyph and then replaces the glyph; style itself keeps
        // the blank.
        cell one = style;
        one.glyph = text.substr(i, length);
        rows.back().push_back(one);
        i += length;
    }
    // The newline after the last row has opened one row too many. An empty capture ends up with no
    // rows, and row_text would then throw from at().
    if (rows.back().empty())
        rows.pop_back();
    // Missing cells become unstyled blanks. A coloured row that was captured short would therefore
    // fail row_in_style, which is why capture asks tmux to keep trailing blanks.
    for (auto& row : rows)
        row.resize(static_cast<std::size_t>(columns));
    return rows;
}

std::string row_text(const screen& shown, int row)
{
    std::string text;
    for (const cell& one : shown.at(static_cast<std::size_t>(row)))
        text += one.glyph;
    // Trailing blanks go, so expected rows are written without them. On a blank row the search
    // gives npos, npos + 1 wraps to 0, and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Two digits keep each row 14 characters long: row 5 gives "pattern row 05". The switch error test
// relies on the first five of them.
std::string pattern_row(int row)
{
    char text[32];
    std::snprintf(text, sizeof text, "pattern row %02d", row);
    return text;
}

// A PC colour number as ANSI numbers it.
constexpr int ansi(int pc)
{
    // PC numbers have blue in bit 0 and red in bit 2, ANSI the other way round, so those two bits
    // swap while green (2) and brightness (8) stay. 0x0E gives 1 + 2 + 8 = 11, and 0x01 gives 4.
    return ((pc & 1) << 2 | (pc & 2) | (pc & 4) >> 2) + (pc & 8);
}

// The style that a whole row must have, with the same meaning of numbers and of -1 as in cell.
struct style_of {
    int foreground;
    int background;
    bool bold;
    bool blink;
};

// Comes to foreground 11 on background 4 in ANSI numbers.
constexpr style_of yellow_on_blue{ansi(0x0E), ansi(0x01), false, false};
constexpr style_of monochrome_bright{-1, -1, true, false};
constexpr style_of terminal_default{-1, -1, false, false};

// Looks at each cell across the full width, blanks included, so an unpainted stretch at the right
// edge fails as well.
bool row_in_style(const screen& shown, int row, style_of style)
{
    for (const cell& one : shown.at(static_cast<std::size_t>(row)))
        if (one.foreground != style.foreground || one.background != style.background ||
            one.bold != style.bold || one.blink != style.blink)
            return false;
    return true;
}

// Tests fill this with designated initialisers, which C++ wants in the order of declaration;
// moving a field breaks those calls.
struct run_options {
    // Quoted one by one in start, so blanks and shell characters reach the program unchanged.
    std::vector<std::string> arguments;
    // Goes into the script unquoted, as does input, so both are shell text and not plain strings.
    std::string environment;  // assignments put before the program
    std::string input;        // a command piped into the program, none for the terminal
    bool pattern = false;     // fill the screen with numbered rows and put the cursor at (10, 5)
    bool keep_leftover = false;  // collect what the program left unread on the terminal
    bool job_control = false;    // a shell with job control: a stopped job is noted, then fg
    bool background = false;     // with job_control: started with &, then brought back by fg
};

// One tmux server of its own, with one pane in which textview runs.
class viewer_terminal {
public:
    // Only prepares the folder and the configuration; the server comes up with the first start.
    // The process id and the counter keep the server name apart from those of other test processes
    // and of other objects in this one.
    explicit viewer_terminal(int columns = 80, int rows = 25) : columns_(columns), rows_(rows)
    {
        static int count = 0;
        server_ = "textview-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // literal.
        char folder[] = "/tmp/textview-test-XXXXXX";
        dir_ = ::mkdtemp(folder);
        // A status line would take one row from the pane, and the tests count on having the full
        // height.
        std::ofstream(dir_ / "tmux.conf") << "set -g default-terminal tmux-256color\n"
                                             "set -g status off\n"
                                             "set -g history-limit 0\n";
    }

    // Also runs when an ASSERT leaves a test early. The server goes first, so that nothing in the
    // pane still uses the folder, and file errors are swallowed because a destructor must not
    // throw.
    ~viewer_terminal()
    {
        tmux({"kill-server"});
        std::error_code ignored;
        if (!socket_.empty())
            fs::remove(socket_, ignored);  // tmux leaves its socket behind
        fs::remove_all(dir_, ignored);
    }

    // The bytes go out unchanged, CR LF included, and a file of the same name is replaced. The
    // temporary stream closes at the end of its statement, so the file is complete when the path
    // is returned.
    fs::path write_file(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }

    // Builds the script for the pane and runs it. The first call creates the tmux session; a later
    // one reuses the pane.
    void start(const run_options& options)
    {
        // These files are the signals that the wait functions look for. One left from an earlier
        // run would be taken for the result of this one.
        for (const char* name : {"rc", "pid", "before", "after", "leftover", "stopped", "go"})
            fs::remove(dir_ / name);
        // An inherited NO_COLOR would switch the program to monochrome; options.environment comes
        // later and can set it again. The core limit keeps signals such as SIGQUIT from leaving
        // core files.
        std::string script = "unset NO_COLOR\nulimit -c 0\n";
        // A shell that runs a script has job control off by default; the stop, jobs and fg steps
        // below need it.
        if (options.job_control)
            script += "set -m\n";
        if (options.pattern) {
            script += "printf '\\033[2J\\033[H'\n";
            // The last row gets no line end, because that would scroll row 0 off the screen.
            for (int row = 0; row < rows_; ++row)
                script += "printf '" + pattern_row(row) + (row + 1 < rows_ ? "\\r\\n'\n" : "'\n");
            // Terminal positions count from 1, so 11;6 is row 10, column 5 as the tests count.
            script += "printf '\\033[11;6H'\n";
        } else {
            script += "printf '\\033[2J\\033[H'\n";
        }
        const std::string d = quote(dir_.string());
        // Taken just before the program starts; terminal_restored compares it with the same
        // reading taken afterwards.
        script += "stty -g > " + d + "/before\n";
        // The inner sh writes its own process id and then becomes the program through exec, which
        // keeps the id, so the pid file names textview itself. $0 carries the folder, and "$@" the
        // program with its arguments.
        std::string command = options.environment + " sh -c 'echo $$ > \"$0\"/pid; exec \"$@\"' " +
                              d + " " + quote(TEXTVIEW_PATH);
        for (const auto& word : options.arguments)
            command += " " + quote(word);
        // The program stands last in the pipeline, so $? is its exit code and not that of the
        // input command.
        if (!options.input.empty())
            command = options.input + " | " + command;
        // A background start yields no exit code yet, so the script waits until the job is listed
        // as stopped; rc is set after fg further down.
        if (options.background)
            script += command + " &\nwhile ! jobs -s | grep -q .; do sleep 0.02; done\n";
        else
            script += command + "\nrc=$?\n";
        // With a stopped job, rc so far only tells of the stop, and fg replaces it with the real
        // exit code. The settings go to a .part file first and are renamed, so that wait_for_stop
        // never sees half a file. The screen is then wiped, and fg waits for the go file.
        if (options.job_control)
            script += "if jobs -s | grep -q .; then stty -g > " + d + "/stopped.part; mv " + d +
                      "/stopped.part " + d + "/stopped; printf '\\033[2J\\033[Hstopped\\r\\n'; "
                      "while [ ! -e " + d + "/go ]; do sleep 0.02; done; fg >/dev/null; rc=$?; fi\n";
        // Has to come before the leftover step, which changes the terminal settings itself.
        script += "stty -g > " + d + "/after\n";
        // With min 0 and time 2 a read gives up after 0.2 seconds without input, so cat takes what
        // is pending and ends instead of waiting for keys.
        if (options.keep_leftover)
            script += "stty -icanon -echo min 0 time 2; cat > " + d + "/leftover; stty \"$(cat " +
                      d + "/before)\"\n";
        // The title tells when tmux has taken in everything the program wrote.
        script += "printf '\\033]2;finished\\033\\\\'\n";
        // Renamed into place so that a reader finds a complete number. It is written last: once rc
        // exists, the after and leftover files are finished too.
        script += "echo $rc > " + d + "/rc.part && mv " + d + "/rc.part " + d + "/rc\n";
        // Keeps the pane alive after the program has ended; otherwise the session would close and
        // there would be no screen to capture.
        script += "exec sleep 3600\n";
        std::ofstream(dir_ / "run.sh") << script;

        // The script uses jobs -s, which bash knows and a plain sh need not.
        const std::string shell =
            (options.job_control ? "bash " : "sh ") + quote((dir_ / "run.sh").string());
        if (!started_) {
            // Detached, since the test has no terminal to lend; -x and -y then fix the size that a
            // client would otherwise set.
            tmux({"-f", (dir_ / "tmux.conf").string(), "new-session", "-d", "-s", "v", "-x",
                  std::to_string(columns_), "-y", std::to_string(rows_), shell});
            started_ = true;
            // The destructor needs the socket path, and only a running server can be asked for it.
            const std::string path = tmux({"display", "-p", "#{socket_path}"}).output;
            socket_ = path.substr(0, path.find('\n'));
        } else {
            tmux({"set", "-p", "-t", "v", "remain-on-exit", "off"});
            // -k ends whatever still runs in the pane, such as the closing sleep of the previous
            // script.
            tmux({"respawn-pane", "-k", "-t", "v", shell});
        }
    }

    // Waits until the program has put the terminal into raw mode to read its key.
    ::testing::AssertionResult wait_for_key_reader()
    {
        // Settings belong to the terminal and not to a descriptor, so opening the pane's device
        // here shows what textview has set on it.
        const std::string tty = tmux({"display", "-p", "-t", "v", "#{pane_tty}"}).output;
        const std::string path = tty.substr(0, tty.find('\n'));
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // Before this file exists, the terminal is still in the hands of the shell script.
            if (fs::exists(dir_ / "pid")) {
                // O_NOCTTY keeps the pane from becoming the controlling terminal of the test
                // process.
                const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
                termios settings{};
                const bool got = fd >= 0 && ::tcgetattr(fd, &settings) == 0;
                if (fd >= 0)
                    ::close(fd);
                // The script leaves line mode on, so its absence means that textview is reading. A
                // key typed earlier could be echoed on the screen.
                if (got && !(settings.c_lflag & ICANON))
                    return ::testing::AssertionSuccess();
            }
            // Fails at once, with the exit code, instead of using up the whole time limit.
            if (fs::exists(dir_ / "rc"))
                return ::testing::AssertionFailure()
                       << "textview ended with " << read_file(dir_ / "rc");
            std::this_thread::sleep_for(5ms);
        }
        return ::testing::AssertionFailure() << "textview never waited for a key";
    }

    // The screen once it shows the rows given (rows not given blank), or the last one seen.
    screen wait_for_rows(const std::vector<std::string>& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        screen shown;
        // The body runs at least once, so the caller gets a real screen even when the deadline is
        // missed.
        do {
            shown = capture();
            bool same = true;
            // Compares text only and stops at the first row that differs. Callers check the rows
            // again afterwards, which names the wrong row in the test report.
            for (int row = 0; row < rows_ && same; ++row)
                same = row_text(shown, row) ==
                       (row < static_cast<int>(expected.size())
                            ? expected[static_cast<std::size_t>(row)]
                            : "");
            if (same)
                break;
            std::this_thread::sleep_for(10ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return shown;
    }

    // The cursor once it stands at the place given, or the last place seen.
    std::pair<int, int> wait_for_cursor(std::pair<int, int> expected)
    {
        // A tmux command that reports the cursor can overtake output the pane has not yet taken
        // in, so a single reading would not do.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::pair<int, int> at = cursor();
        while (at != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            at = cursor();
        }
        return at;
    }

    // Takes the arguments of send-keys as they are: key names such as Enter or C-a, or -H followed
    // by bytes in hex.
    void send_keys(const std::vector<std::string>& keys)
    {
        std::vector<std::string> words{"send-keys", "-t", "v"};
        words.insert(words.end(), keys.begin(), keys.end());
        tmux(words);
    }

    // Call it after wait_for_key_reader has succeeded: raw mode comes after the pid was written,
    // so the number is complete. A missing file would make stoi throw.
    pid_t viewer_pid() const { return std::stoi(read_file(dir_ / "pid")); }

    // As a user drags the window's edge: tmux changes the size and signals the program.
    void resize(int columns, int rows)
    {
        columns_ = columns;
        rows_ = rows;
        tmux({"resize-window", "-t", "v", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    }

    // Sizes one after another in one tmux command, faster than a program repaints.
    void resize_burst(const std::vector<std::pair<int, int>>& sizes)
    {
        std::vector<std::string> words;
        for (const auto& [columns, rows] : sizes) {
            if (!words.empty())
                words.push_back(";");
            words.insert(words.end(), {"resize-window", "-t", "v", "-x", std::to_string(columns), "-y",
                                       std::to_string(rows)});
            columns_ = columns;
            rows_ = rows;
        }
        tmux(words);
    }

    // The exit code, once the program has ended and tmux has shown all it wrote; -1 if never.
    int wait_for_exit()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            // rc alone is not enough, since the file can appear while tmux still has output to
            // process. The title travels in the same stream behind that output, so once it shows,
            // the screen is final.
            if (fs::exists(dir_ / "rc") &&
                tmux({"display", "-p", "-t", "v", "#{pane_title}"}).output == "finished\n")
                return std::stoi(read_file(dir_ / "rc"));
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    screen capture() const
    {
        // -e writes the colours as escape sequences, and -N keeps the blanks at the row ends,
        // whose colours the tests check.
        return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "v"}).output,
                             columns_);
    }

    // (row, column) of the cursor.
    std::pair<int, int> cursor() const
    {
        const std::string place = tmux({"display", "-p", "-t", "v", "#{cursor_y} #{cursor_x}"}).output;
        std::istringstream in(place);
        // An empty answer from tmux leaves both at -1, which matches no expected place.
        std::pair<int, int> at{-1, -1};
        in >> at.first >> at.second;
        return at;
    }

    bool terminal_restored() const
    {
        // An empty reading counts as a failure, or two missing files would compare as equal. Valid
        // after wait_for_exit.
        const std::string before = read_file(dir_ / "before");
        return !before.empty() && before == read_file(dir_ / "after");
    }

    // Means something only with keep_leftover; without it there is no file, and the answer is
    // empty as well.
    std::string leftover() const { return read_file(dir_ / "leftover"); }

    // Waits until the shell has seen textview stop and noted the terminal's settings.
    ::testing::AssertionResult wait_for_stop()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(dir_ / "stopped"))
                return ::testing::AssertionSuccess();
            // An exit code without a stop means that the program ended on the signal, so further
            // waiting is pointless.
            if (fs::exists(dir_ / "rc"))
                return ::testing::AssertionFailure()
                       << "textview ended with " << read_file(dir_ / "rc");
            std::this_thread::sleep_for(5ms);
        }
        return ::testing::AssertionFailure() << "textview never stopped";
    }

    // Valid after wait_for_stop; it compares the settings the shell found while the job was
    // stopped.
    bool terminal_restored_while_stopped() const
    {
        const std::string before = read_file(dir_ / "before");
        return !before.empty() && before == read_file(dir_ / "stopped");
    }

    // The shell brings the stopped job back with fg.
    void continue_job() const { std::ofstream(dir_ / "go") << ""; }

private:
    // -L picks this object's server and leaves the user's own alone. Callers look only at the
    // output, so a failed command shows up later as a wait that runs out.
    command_result tmux(std::vector<std::string> words) const
    {
        words.insert(words.begin(), {"tmux", "-L", server_});
        return run_command(words);
    }

    int columns_;
    int rows_;
    std::string server_;
    fs::path dir_;
    // Empty until the first start, which tells the destructor that there is no socket to remove.
    fs::path socket_;
    bool started_ = false;
};

// The pattern stands on every row but those given; nothing is coloured.
::testing::AssertionResult pattern_untouched(const screen& shown,
                                             const std::vector<int>& rows_changed = {})
{
    // The rows in rows_changed are spared the text comparison only; colours on them still fail.
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        if (!row_in_style(shown, row, terminal_default))
            return ::testing::AssertionFailure() << "row " << row << " has colours";
        const bool changed =
            std::find(rows_changed.begin(), rows_changed.end(), row) != rows_changed.end();
        if (!changed && row_text(shown, row) != pattern_row(row))
            return ::testing::AssertionFailure() << "row " << row << " is " << row_text(shown, row);
    }
    return ::testing::AssertionSuccess();
}

// ---- the frames of the text box ----

class frames : public ::testing::TestWithParam<frame_case> {};

// Runs once for each entry of frame_cases(). The picture has to outlive the program: after the key
// rows 0 to 23 keep their text, row 24 is blank in the text colours, and the cursor stands on row
// 23.
TEST_P(frames, show_the_file_and_stay_after_the_key)
{
    const frame_case& c = GetParam();
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", c.bytes);
    terminal.start({.arguments = {file.string()}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen waiting = terminal.wait_for_rows(c.rows);
    for (int row = 0; row < 25; ++row) {
        const std::string expected =
            row < static_cast<int>(c.rows.size()) ? c.rows[static_cast<std::size_t>(row)] : "";
        EXPECT_EQ(row_text(waiting, row), expected) << "row " << row;
    }
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(row_in_style(waiting, row, yellow_on_blue)) << "row " << row;
    EXPECT_EQ(terminal.wait_for_cursor({0, 0}), std::make_pair(0, 0));  // not moved to draw

    terminal.send_keys({"q"});
    // For a letter the exit code is its character code, so q gives 113.
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
    const screen after = terminal.capture();
    for (int row = 0; row < 24; ++row)
        EXPECT_EQ(row_text(after, row), row_text(waiting, row)) << "row " << row;
    EXPECT_EQ(row_text(after, 24), "");
    EXPECT_TRUE(row_in_style(after, 24, yellow_on_blue));
    EXPECT_EQ(terminal.cursor(), std::make_pair(23, 0));
    EXPECT_TRUE(terminal.terminal_restored());
}

// The lambda names the test after its case; gtest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(files, frames, ::testing::ValuesIn(frame_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the colour switch ----

struct switch_error {
    const char* name;
    // The word FILE stands for the path of the text file, which is known only once the test has
    // its folder.
    std::vector<std::string> arguments;
    const char* message;
};

// gtest finds this overload by the argument's type and uses it in failure reports instead of
// dumping the bytes of the struct.
void PrintTo(const switch_error& c, std::ostream* out)
{
    *out << c.name;
}

class switch_errors : public ::testing::TestWithParam<switch_error> {};

TEST_P(switch_errors, print_the_message_and_leave_the_screen)
{
    const switch_error& c = GetParam();
    viewer_terminal terminal;
    terminal.write_file("text.txt", "Hello\r\n");
    std::vector<std::string> arguments;
    for (const auto& word : c.arguments)
        arguments.push_back(word == "FILE" ? terminal.write_file("text.txt", "Hello\r\n").string()
                                           : word);
    // No wait for the key reader here: the program has to end by itself without asking for a key.
    terminal.start({.arguments = arguments, .pattern = true});
    EXPECT_EQ(terminal.wait_for_exit(), 1);
    const screen shown = terminal.capture();
    // The cursor stood in column 5, so five characters of "pattern row 10" remain and the message
    // covers the other nine.
    EXPECT_EQ(row_text(shown, 10), std::string("patte") + c.message);
    EXPECT_TRUE(pattern_untouched(shown, {10}));
    // The start of the next row shows that the message was followed by a line end.
    EXPECT_EQ(terminal.cursor(), std::make_pair(11, 0));
    EXPECT_TRUE(terminal.terminal_restored());
}

const char* const wrong_syntax = "Wrong syntax for -c option, require 4 hex char's";
const char* const bad_hex = "-c option must use valid hex char's";

// The length is judged before the digits: five characters give the syntax message even though the
// first four are valid. In first place the hex letters a and b are refused, while first_digits
// shows c to f accepted.
INSTANTIATE_TEST_SUITE_P(
    words, switch_errors,
    ::testing::Values(switch_error{"nothing_after_c", {"FILE", "-c"}, wrong_syntax},
                      switch_error{"three_characters", {"FILE", "-c1e7"}, wrong_syntax},
                      switch_error{"five_characters", {"FILE", "-C1e71x"}, wrong_syntax},
                      switch_error{"alone_too_short", {"-c1"}, wrong_syntax},
                      switch_error{"x_second", {"FILE", "-c1x71"}, bad_hex},
                      switch_error{"z_fourth", {"FILE", "-c1e7z"}, bad_hex},
                      switch_error{"a_first", {"FILE", "-ca000"}, bad_hex},
                      switch_error{"capital_a_first", {"FILE", "-cA000"}, bad_hex},
                      switch_error{"b_first", {"FILE", "-cb000"}, bad_hex},
                      switch_error{"capital_b_first", {"FILE", "-cB000"}, bad_hex}),
    [](const auto& info) { return std::string(info.param.name); });

// A character typed as the first of the four, and the number the program is expected to make of
// it.
struct first_digit {
    char character;
    int value;
};

void PrintTo(const first_digit& c, std::ostream* out)
{
    *out << "'" << c.character << "'";
}

class first_digits : public ::testing::TestWithParam<first_digit> {};

TEST_P(first_digits, set_background_and_blink)
{
    const first_digit& c = GetParam();
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string(), std::string("-c") + c.character + "f00"}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen shown = terminal.wait_for_rows(
        {"    ╔════════╗", "    ║ Hello  ║", "    ║        ║", "    ╚════════╝"});
    // The low three bits choose the background and bit 3 the blinking. For c the value is 12:
    // background 4, which is ANSI 1, and blink. The f typed after it makes the text 15.
    const style_of expected{ansi(15), ansi(c.value & 7), false, (c.value & 8) != 0};
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(row_in_style(shown, row, expected)) << "row " << row;
    terminal.send_keys({"q"});
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
}

std::vector<first_digit> first_digit_table()
{
    // From 2 to 9 the value is the digit less two, and the colon and semicolon carry the row on to
    // 8 and 9. So 0 and 2 mean the same, as do 1 and 3.
    std::vector<first_digit> table = {{'0', 0}, {'1', 1}, {'2', 0}, {'3', 1}, {'4', 2},
                                      {'5', 3}, {'6', 4}, {'7', 5}, {'8', 6}, {'9', 7},
                                      {':', 8}, {';', 9}};
    // Both cases of each letter get one value: c and C give 10, f and F give 15.
    for (int i = 0; i < 6; ++i) {
        table.push_back({static_cast<char>('c' + i), 10 + i});
        table.push_back({static_cast<char>('C' + i), 10 + i});
    }
    return table;
}

INSTANTIATE_TEST_SUITE_P(table, first_digits, ::testing::ValuesIn(first_digit_table()),
                         [](const auto& info) {
                             // The colon and semicolon are spelt out because a gtest name cannot
                             // contain them.
                             const char c = info.param.character;
                             return c == ':'   ? std::string("colon")
                                    : c == ';' ? std::string("semicolon")
                                               : std::string(1, c) + (c >= 'A' && c <= 'Z' ? "_capital" : "");
                         });

TEST(colour_switch, capital_c_and_capital_digits_give_yellow_on_blue)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string(), "-C1E71"}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen shown = terminal.wait_for_rows(
        {"    ╔════════╗", "    ║ Hello  ║", "    ║        ║", "    ╚════════╝"});
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(row_in_style(shown, row, yellow_on_blue)) << "row " << row;
    terminal.send_keys({"q"});
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
    EXPECT_TRUE(terminal.terminal_restored());
}

// A valid switch with no file draws nothing: pattern and cursor stay as they were, and the program
// still waits for a key.
TEST(colour_switch, alone_counts_as_no_words)
{
    viewer_terminal terminal;
    terminal.start({.arguments = {"-c1e71"}, .pattern = true});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    terminal.send_keys({"k"});
    EXPECT_EQ(terminal.wait_for_exit(), 'k');
    EXPECT_TRUE(pattern_untouched(terminal.capture()));
    EXPECT_EQ(terminal.cursor(), std::make_pair(10, 5));
    EXPECT_TRUE(terminal.terminal_restored());
}

// A switch that is not last is the file name; it does not exist, so rows 0-23 are blanked.
TEST(colour_switch, not_last_is_taken_as_the_file)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {"-c1e71", file.string()}, .pattern = true});
    EXPECT_EQ(terminal.wait_for_exit(), 1);
    const screen shown = terminal.capture();
    for (int row = 0; row < 24; ++row) {
        EXPECT_EQ(row_text(shown, row), "") << "row " << row;
        EXPECT_TRUE(row_in_style(shown, row, yellow_on_blue)) << "row " << row;
    }
    // Row 24 and the cursor stay untouched on this path, unlike after a file was shown, where row
    // 24 is blanked and the cursor moves to row 23.
    EXPECT_EQ(row_text(shown, 24), pattern_row(24));
    EXPECT_TRUE(row_in_style(shown, 24, terminal_default));
    EXPECT_EQ(terminal.cursor(), std::make_pair(10, 5));
    EXPECT_TRUE(terminal.terminal_restored());
}

// ---- monochrome ----

struct monochrome_case {
    const char* name;
    const char* environment;
};

void PrintTo(const monochrome_case& c, std::ostream* out)
{
    *out << c.name;
}

class monochrome : public ::testing::TestWithParam<monochrome_case> {};

// The switch asks for background 4, so any colour in the result would show that it was obeyed.
TEST_P(monochrome, shows_the_file_in_bright_text_and_ignores_the_switch)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string(), "-c4f00"}, .environment = GetParam().environment});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen shown = terminal.wait_for_rows(
        {"    ╔════════╗", "    ║ Hello  ║", "    ║        ║", "    ╚════════╝"});
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(row_in_style(shown, row, monochrome_bright)) << "row " << row;
    terminal.send_keys({"q"});
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
    EXPECT_TRUE(row_in_style(terminal.capture(), 24, monochrome_bright));
    EXPECT_TRUE(terminal.terminal_restored());
}

// The same lone switch makes a colour display wait for a key; here it is opened as a file, fails,
// and gives 1.
TEST_P(monochrome, takes_a_lone_switch_as_the_file)
{
    viewer_terminal terminal;
    terminal.start({.arguments = {"-c1e71"}, .environment = GetParam().environment, .pattern = true});
    EXPECT_EQ(terminal.wait_for_exit(), 1);
    const screen shown = terminal.capture();
    for (int row = 0; row < 24; ++row)
        EXPECT_TRUE(row_in_style(shown, row, monochrome_bright)) << "row " << row;
    EXPECT_EQ(row_text(shown, 24), pattern_row(24));
}

// Monochrome is reached in two ways, by the variable and by the terminal type. Both are assigned
// after the script has unset NO_COLOR.
INSTANTIATE_TEST_SUITE_P(displays, monochrome,
                         ::testing::Values(monochrome_case{"no_color", "NO_COLOR=1"},
                                           monochrome_case{"terminal_without_colours",
                                                           "TERM=vt100"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(colour, empty_no_color_is_not_set)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string()}, .environment = "NO_COLOR="});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen shown = terminal.wait_for_rows(
        {"    ╔════════╗", "    ║ Hello  ║", "    ║        ║", "    ╚════════╝"});
    EXPECT_TRUE(row_in_style(shown, 0, yellow_on_blue));
    terminal.send_keys({"q"});
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
}

// ---- files that cannot be shown ----

TEST(missing_file, blanks_rows_0_to_23_and_ends_with_1)
{
    // A path that does not exist and a directory have to end alike.
    for (const char* name : {"/nonexistent/file.txt", "/tmp"}) {
        viewer_terminal terminal;
        terminal.start({.arguments = {name}, .pattern = true});
        EXPECT_EQ(terminal.wait_for_exit(), 1) << name;
        const screen shown = terminal.capture();
        for (int row = 0; row < 24; ++row) {
            EXPECT_EQ(row_text(shown, row), "") << name << ", row " << row;
            EXPECT_TRUE(row_in_style(shown, row, yellow_on_blue)) << name << ", row " << row;
        }
        EXPECT_EQ(row_text(shown, 24), pattern_row(24)) << name;
        EXPECT_TRUE(row_in_style(shown, 24, terminal_default)) << name;
        EXPECT_EQ(terminal.cursor(), std::make_pair(10, 5)) << name;
        EXPECT_TRUE(terminal.terminal_restored()) << name;
    }
}

// ---- keys ----

struct key_case {
    const char* name;
    std::vector<std::string> keys;  // send-keys arguments
    int exit_code;
};

void PrintTo(const key_case& c, std::ostream* out)
{
    *out << c.name;
}

class keys : public ::testing::TestWithParam<key_case> {};

// Started without a file, the program only waits for a key. The empty leftover shows that a key of
// several bytes was read whole, with no tail left for the shell.
TEST_P(keys, give_their_exit_code_and_leave_nothing_unread)
{
    const key_case& c = GetParam();
    viewer_terminal terminal;
    terminal.start({.arguments = {}, .pattern = true, .keep_leftover = true});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    terminal.send_keys(c.keys);
    EXPECT_EQ(terminal.wait_for_exit(), c.exit_code);
    EXPECT_EQ(terminal.leftover(), "");
    EXPECT_TRUE(pattern_untouched(terminal.capture()));
    EXPECT_EQ(terminal.cursor(), std::make_pair(10, 5));
    EXPECT_TRUE(terminal.terminal_restored());
}

// Letters come back in lower case, so A gives 97. A key has one code whatever bytes carry it: 1b
// 4f 50 and 1b 5b 5b 41 both give 210 for F1. Accented letters and symbols give their code page
// 437 byte, such as 0x82 for é; the euro sign has none there and gives 255, like the Alt keys and
// F11.
INSTANTIATE_TEST_SUITE_P(
    table, keys,
    ::testing::Values(
        key_case{"capital_A", {"A"}, 97}, key_case{"small_a", {"a"}, 97},
        key_case{"Enter", {"Enter"}, 13}, key_case{"Escape", {"Escape"}, 27},
        key_case{"Tab", {"Tab"}, 9}, key_case{"Backspace", {"BSpace"}, 8},
        key_case{"Ctrl_A", {"C-a"}, 1}, key_case{"Ctrl_B", {"C-b"}, 2},
        key_case{"Ctrl_C", {"C-c"}, 3}, key_case{"Ctrl_Z", {"C-z"}, 26},
        key_case{"Up", {"Up"}, 30}, key_case{"Down", {"Down"}, 31},
        key_case{"Left", {"Left"}, 29}, key_case{"Right", {"Right"}, 28},
        key_case{"Home", {"Home"}, 200}, key_case{"End", {"End"}, 201},
        key_case{"PgUp", {"PPage"}, 202}, key_case{"PgDn", {"NPage"}, 203},
        key_case{"Ctrl_Home", {"C-Home"}, 204}, key_case{"Ctrl_End", {"C-End"}, 205},
        key_case{"Ins", {"IC"}, 206}, key_case{"Del", {"DC"}, 207},
        key_case{"Ctrl_Left", {"C-Left"}, 209}, key_case{"Ctrl_Right", {"C-Right"}, 208},
        key_case{"F1", {"F1"}, 210}, key_case{"F5", {"F5"}, 214},
        key_case{"F10", {"F10"}, 219}, key_case{"Ctrl_F1", {"C-F1"}, 220},
        key_case{"Ctrl_F10", {"C-F10"}, 229}, key_case{"F11", {"F11"}, 255},
        key_case{"Alt_X", {"M-x"}, 255}, key_case{"Alt_Up", {"M-Up"}, 255},
        key_case{"F1_in_SS3_form", {"-H", "1b", "4f", "50"}, 210},
        key_case{"Ctrl_Home_in_CSI_form", {"-H", "1b", "5b", "31", "3b", "35", "48"}, 204},
        key_case{"Ctrl_F1_in_SS3_form", {"-H", "1b", "4f", "35", "50"}, 220},
        key_case{"F1_of_the_Linux_console", {"-H", "1b", "5b", "5b", "41"}, 210},
        key_case{"e_acute_in_UTF_8", {"-H", "c3", "a9"}, 0x82},
        key_case{"smiling_face_in_UTF_8", {"-H", "e2", "98", "ba"}, 1},
        key_case{"euro_sign_in_UTF_8", {"-H", "e2", "82", "ac"}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signals while waiting ----

class signals : public ::testing::TestWithParam<int> {};

// The shell reports an end by signal as 128 plus its number, so SIGTERM has to give 143; the
// settings must be back even then.
TEST_P(signals, end_the_program_with_the_terminal_restored)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string()}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    ASSERT_EQ(::kill(terminal.viewer_pid(), GetParam()), 0);
    EXPECT_EQ(terminal.wait_for_exit(), 128 + GetParam());
    EXPECT_TRUE(terminal.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(ending, signals,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM,
                                           SIGPIPE),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

struct stop_case {
    int signal;
    bool catchable;  // SIGSTOP leaves the terminal raw while stopped: no handler runs
};

class stop_signals : public ::testing::TestWithParam<stop_case> {};

// Stopped: the terminal is the shell's again. Continued by fg: raw again, the picture painted
// over what the shell wrote meanwhile, and the key still ends the program.
TEST_P(stop_signals, give_the_terminal_back_and_take_it_again_on_continue)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string()}, .job_control = true});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const std::vector<std::string> picture{"    ╔════════╗", "    ║ Hello  ║",
                                           "    ║        ║", "    ╚════════╝"};
    // The picture must be complete before the signal goes out, or the later repaint would prove
    // nothing.
    ASSERT_EQ(row_text(terminal.wait_for_rows(picture), 1), picture[1]);

    ASSERT_EQ(::kill(terminal.viewer_pid(), GetParam().signal), 0);
    ASSERT_TRUE(terminal.wait_for_stop());
    if (GetParam().catchable) {
        EXPECT_TRUE(terminal.terminal_restored_while_stopped());
    }
    // The shell has wiped the screen by now, so a picture seen after the continue was painted
    // anew.
    ASSERT_EQ(row_text(terminal.wait_for_rows({"stopped"}), 0), "stopped");

    terminal.continue_job();
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const screen shown = terminal.wait_for_rows(picture);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(row_text(shown, row), picture[static_cast<std::size_t>(row)]) << "row " << row;
    terminal.send_keys({"q"});
    EXPECT_EQ(terminal.wait_for_exit(), 'q');
    // After SIGSTOP the shell took the raw settings for its own and puts them back itself.
    if (GetParam().catchable) {
        EXPECT_TRUE(terminal.terminal_restored());
    }
}

INSTANTIATE_TEST_SUITE_P(stopping, stop_signals,
                         ::testing::Values(stop_case{SIGTSTP, true}, stop_case{SIGTTIN, true},
                                           stop_case{SIGTTOU, true}, stop_case{SIGSTOP, false}),
                         [](const auto& info) {
                             return std::string(sigabbrev_np(info.param.signal));
                         });

// Started in the background, textview stops as it takes the terminal; fg brings it back.
TEST(background_start, takes_the_terminal_once_brought_to_the_foreground)
{
    // A background job that changes terminal settings gets SIGTTOU, which stops it by default. The
    // script waits for that stop before it goes on.
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
    terminal.start({.arguments = {file.string()}, .job_control = true, .background = true});
    ASSERT_TRUE(terminal.wait_for_stop());
    // The program must not have altered the settings before it owned the terminal.
    EXPECT_TRUE(terminal.terminal_restored_while_stopped());
    terminal.continue_job();
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const std::vector<std::string> picture{"    ╔════════╗", "    ║ Hello  ║",
                                           "    ║        ║", "    ╚════════╝"};
    const screen shown = terminal.wait_for_rows(picture);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(row_text(shown, row), picture[static_cast<std::size_t>(row)]) << "row " << row;
    terminal.send_keys({"x"});
    EXPECT_EQ(terminal.wait_for_exit(), 'x');
    EXPECT_TRUE(terminal.terminal_restored());
}

// ---- a FIFO nobody writes to ----

TEST(fifo_without_writer, shows_an_empty_file_and_waits_for_the_key)
{
    viewer_terminal terminal;
    // write_file serves only to learn the folder, so that the FIFO is removed together with it.
    const fs::path fifo = terminal.write_file("unused", "").parent_path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    terminal.start({.arguments = {fifo.string()}});
    // Opening a FIFO for reading normally blocks until a writer comes; getting this far shows that
    // the program does not hang there.
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const std::vector<std::string> empty_frame{"    ╔══╗", "    ╚══╝"};
    const screen shown = terminal.wait_for_rows(empty_frame);
    EXPECT_EQ(row_text(shown, 0), empty_frame[0]);
    EXPECT_EQ(row_text(shown, 1), empty_frame[1]);
    terminal.send_keys({"y"});
    EXPECT_EQ(terminal.wait_for_exit(), 'y');
    EXPECT_TRUE(terminal.terminal_restored());
}

// ---- a key from a pipe, the screen still on the terminal ----

TEST(piped_input, gives_its_byte_or_255_at_its_end)
{
    // A pipe is read as a single byte and not as a key: ESC [ A gives 27, the escape byte, where
    // the Up key on the terminal gives 30. A capital is still lowered, and an empty pipe gives
    // 255.
    const struct {
        const char* input;
        int exit_code;
    } cases[] = {{"printf Y", 'y'}, {"printf ''", 255}, {"printf '\\033[A'", 27}};
    for (const auto& c : cases) {
        viewer_terminal terminal;
        const fs::path file = terminal.write_file("text.txt", "Hello\r\n");
        // The key is already in the pipe, so the test goes straight to the exit and does not wait
        // for raw mode.
        terminal.start({.arguments = {file.string()}, .input = c.input});
        EXPECT_EQ(terminal.wait_for_exit(), c.exit_code) << c.input;
        EXPECT_EQ(row_text(terminal.capture(), 1), "    ║ Hello  ║") << c.input;
        EXPECT_EQ(terminal.cursor(), std::make_pair(23, 0));
        EXPECT_TRUE(terminal.terminal_restored());
    }
}

// ---- a terminal smaller than the screen ----

// Thirty lines, each a letter (from `first` on) and 99 of `fill`: wider and taller than the screen.
std::string lettered_lines(char first, const std::string& fill)
{
    std::string text;
    for (int line = 0; line < 30; ++line)
        text += static_cast<char>(first + line % 26) + repeat(fill, 99) + "\r\n";
    return text;
}

// The top `rows` rows of such a text's picture on a terminal `columns` wide: the frame's top
// edge, then each line cut at the terminal's edge.
std::vector<std::string> lettered_picture(char first, const std::string& fill, int rows, int columns)
{
    std::vector<std::string> expected{"    ╔" + repeat("═", columns - 5)};
    for (int row = 1; row < rows; ++row)
        expected.push_back("    ║ " + std::string(1, static_cast<char>(first + (row - 1) % 26)) +
                           repeat(fill, columns - 7));
    return expected;
}

TEST(small_terminal, shows_what_fits_and_wraps_nothing)
{
    viewer_terminal terminal(60, 20);
    const fs::path file = terminal.write_file("text.txt", lettered_lines('A', "-"));
    terminal.start({.arguments = {file.string()}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const std::vector<std::string> expected = lettered_picture('A', "-", 20, 60);
    const screen shown = terminal.wait_for_rows(expected);
    for (int row = 0; row < 20; ++row)
        EXPECT_EQ(row_text(shown, row), expected[static_cast<std::size_t>(row)]) << "row " << row;
    terminal.send_keys({"Enter"});
    EXPECT_EQ(terminal.wait_for_exit(), 13);
    EXPECT_TRUE(terminal.terminal_restored());
}

// ---- a terminal resized while the picture shows ----

// Shrunk, the terminal cuts the picture and scrolls its rows away; the picture is painted
// again at each size, cut to what fits, whole once the terminal is large enough again.
TEST(resized_terminal, shows_the_picture_again_at_each_size)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", lettered_lines('A', "-"));
    terminal.start({.arguments = {file.string()}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    const struct {
        int columns, rows;
    } sizes[] = {{80, 25}, {60, 15}, {80, 25}};
    for (const auto& size : sizes) {
        terminal.resize(size.columns, size.rows);
        const std::vector<std::string> expected =
            lettered_picture('A', "-", std::min(size.rows, 25), size.columns);
        const screen shown = terminal.wait_for_rows(expected);
        for (int row = 0; row < static_cast<int>(expected.size()); ++row)
            EXPECT_EQ(row_text(shown, row), expected[static_cast<std::size_t>(row)])
                << size.columns << " x " << size.rows << ", row " << row;
    }
    terminal.send_keys({"Enter"});
    EXPECT_EQ(terminal.wait_for_exit(), 13);
    EXPECT_TRUE(terminal.terminal_restored());
}

// A resize that lands while the picture is being painted is not lost: after a burst of them
// the picture stands at the last size without a key.
TEST(resized_terminal, a_burst_of_resizes_ends_with_the_picture_at_the_last_size)
{
    viewer_terminal terminal;
    const fs::path file = terminal.write_file("text.txt", lettered_lines('a', "="));
    terminal.start({.arguments = {file.string()}});
    ASSERT_TRUE(terminal.wait_for_key_reader());
    for (int round = 0; round < 3; ++round) {
        std::vector<std::pair<int, int>> sizes;
        for (int step = 0; step < 40; ++step)
            sizes.push_back(step % 2 == 0 ? std::pair{50, 12} : std::pair{80, 25});
        sizes.push_back({70, 20});
        terminal.resize_burst(sizes);
        const std::vector<std::string> expected = lettered_picture('a', "=", 20, 70);
        const screen shown = terminal.wait_for_rows(expected);
        for (int row = 0; row < 20; ++row)
            EXPECT_EQ(row_text(shown, row), expected[static_cast<std::size_t>(row)])
                << "round " << round << ", row " << row;
        terminal.resize(80, 25);
    }
    terminal.send_keys({"Enter"});
    EXPECT_EQ(terminal.wait_for_exit(), 13);
    EXPECT_TRUE(terminal.terminal_restored());
}

// ---- no terminal at all ----

TEST(no_terminal, reads_the_key_from_standard_input_and_never_hangs)
{
    const char* program = TEXTVIEW_PATH;
    char folder[] = "/tmp/textview-test-XXXXXX";
    const fs::path dir = ::mkdtemp(folder);
    std::ofstream(dir / "text.txt", std::ios::binary) << "Hello\r\n";
    const std::string file = (dir / "text.txt").string();
    std::ofstream(dir / "long.txt", std::ios::binary) << std::string(5000, 'k');
    const std::string long_file = (dir / "long.txt").string();
    const struct {
        std::string command;
        int exit_code;
        std::string output;
    } cases[] = {
        {quote(program) + " " + quote(file) + " </dev/null", 255, ""},
        {"printf k | " + quote(program) + " " + quote(file), 'k', ""},
        {"printf K | " + quote(program), 'k', ""},
        {quote(program) + " " + quote(file) + " -c12 </dev/null", 1,
         "Wrong syntax for -c option, require 4 hex char's\n"},
        {quote(program) + " /nonexistent </dev/null", 1, ""},
        // Help only as the one word: with another, --help is a file name like any other.
        {quote(program) + " --help x </dev/null", 1, ""},
        {quote(program) + " --help >/dev/full </dev/null", 1, ""},
        // Standard input closed: no key, however the file goes on past its first 4096 bytes.
        {quote(program) + " " + quote(long_file) + " <&-", 255, ""},
    };
    const command_result help = run_command({program, "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.substr(0, help.output.find('\n')), "Usage: textview [FILE [WORD...]] [-cXXXX]");
    const command_result version = run_command({program, "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.substr(0, 9), "textview ");
    for (const auto& c : cases) {
        // A colour display, whatever the environment of the test says.
        const command_result result = run_command(
            {"sh", "-c", "unset NO_COLOR; export TERM=xterm-256color; " + c.command}, true);
        EXPECT_EQ(result.status, c.exit_code) << c.command;
        EXPECT_EQ(result.output, c.output) << c.command;
    }
    fs::remove_all(dir);
}

}  // namespace

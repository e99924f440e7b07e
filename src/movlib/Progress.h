#pragma once

#include <chrono>
#include <ostream>
#include <string_view>

// A progress line on standard error for a long run: shown only when standard error is a
// terminal and the run has taken longer than a second, rewritten in place, and cleared
// before anything else is written there.
class ProgressLine {
public:
    // interactive: err is the process's standard error (Context::interactive).
    ProgressLine(bool interactive, std::ostream& err);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // "movlib: checked 3 of 48 parts"; nothing until the first second has passed.
    void Show(std::string_view text);
    void Clear();

private:
    bool m_enabled;
    std::ostream& m_err;
    std::chrono::steady_clock::time_point m_start;
    bool m_shown = false;
};

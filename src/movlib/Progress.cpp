#include "Progress.h"

#include <unistd.h>

ProgressLine::ProgressLine(bool interactive, std::ostream& err)
    : m_enabled(interactive && ::isatty(STDERR_FILENO)), m_err(err), m_start(std::chrono::steady_clock::now())
{
}

void ProgressLine::Show(std::string_view text)
{
    if (!m_enabled || std::chrono::steady_clock::now() - m_start <= std::chrono::seconds(1))
        return;
    m_err << '\r' << text << "\033[K" << std::flush;
    m_shown = true;
}

void ProgressLine::Clear()
{
    if (m_shown)
        m_err << "\r\033[K" << std::flush;
    m_shown = false;
}

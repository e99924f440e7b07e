/*
 * Records an arriving signal in two globals for the program to poll, and later ends the process by
 * that same signal. Constructing a guard clears both globals, even when it installs no handlers.
 */
#include "Interrupt.h"

#include <ostream>

std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};

namespace {

extern "C" void OnInterrupt(int signal)
{
    // Stored before the flag, so code that sees the flag finds the number too.
    g_signal = signal;
    g_interrupted = true;
}

}  // namespace

InterruptGuard::InterruptGuard(bool install, std::initializer_list<int> signals)
    : m_installed(install), m_signals(signals), m_old(signals.size())
{
    g_interrupted = false;
    g_signal = 0;
    if (!m_installed)
        return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < m_signals.size(); ++k)
        ::sigaction(m_signals[k], &action, &m_old[k]);
}

void InterruptGuard::Restore()
{
    if (m_installed)
        for (std::size_t k = 0; k < m_signals.size(); ++k)
            ::sigaction(m_signals[k], &m_old[k], nullptr);
    // Makes a second Restore do nothing.
    m_installed = false;
}

int EndAsSignalled(InterruptGuard& guard, int signal, Io io)
{
    // A reader that went away hears nothing.
    if (signal != SIGPIPE)
        io.err << "movlib: interrupted; every simulator was stopped\n" << std::flush;
    guard.Restore();
    // With the default action back, raising the signal normally ends the process as killed by it;
    // the return is for when it survives.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return 128 + signal;
}

#pragma once

#include "Command.h"

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <vector>

// Set by the signals an InterruptGuard catches, so that every simulator run is cancelled,
// which kills the simulators, before movlib ends. A command may set it too.
extern std::atomic<bool> g_interrupted;
// The signal that came; 0 for none.
extern std::atomic<int> g_signal;

// Catches the signals for its lifetime when install is true; either way it clears the two
// above, since one process may run several commands.
class InterruptGuard {
public:
    InterruptGuard(bool install, std::initializer_list<int> signals);
    ~InterruptGuard() { Restore(); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    void Restore();

private:
    bool m_installed;
    std::vector<int> m_signals;
    std::vector<struct sigaction> m_old;
};

// Ends as the signal would have ended movlib, so that the shell sees it; 128 + signal when
// the signal does not end the process.
int EndAsSignalled(InterruptGuard& guard, int signal, Io io);

#pragma once

#include "ChildProcess.h"

#include <string>

// Many runs in one ngspice process. Starting ngspice costs about 10 ms of CPU, as much as a
// short run itself, so each thread that runs decks borrows a process that sources them in
// turn (`ngspice -b` with a control loop that reads each deck from a named pipe in a private
// folder), and gives it back after the run. Each run keeps its own timeout, cancel and
// output: a run that hangs is killed with its process, which the next run starts afresh; a
// run that makes ngspice exit is run again in a process of its own, so that it fails with
// exactly the words it fails with there.

// Runs deck in a shared process of `program` (a path) and gives what RunChild gives for the
// deck alone: its output (from the deck's own lines on) and what it wrote to descriptor 3.
// false when the deck does not go that way (no single control section that ends in quit,
// an .include, or an analysis line of its own) or the program cannot serve runs in turn:
// run it in a process of its own then.
bool RunInSharedNgspice(const std::string& program, const std::string& deck, const ChildOptions& options,
                        ChildRun& result);

// Whether runs share processes: yes, unless MOV_NGSPICE_PER_RUN is set to anything but 0 or
// empty in the environment (every run in a process of its own, for debugging).
bool SharedNgspiceEnabled();

// Ends every idle shared process now (they end with the caller anyway).
void EndSharedNgspice();

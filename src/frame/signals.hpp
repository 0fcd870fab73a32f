// The signals the program handles. A signal that ends a run (Ctrl-C, Ctrl-\,
// a kill, a closed window, `kill -USR1` ...) leaves a line naming it in the
// error file and gives the user's screen back, then ends the program as it
// would have without a handler (the same wait status for the parent). A
// write that the system refuses fails with a status instead of ending it.
// Signals the program ignores from its start stay ignored.
#pragma once

#include <signal.h>

namespace kelvaro {

// Installs the handlers; main() calls it before the run begins.
void handle_program_signals();

// The error file of the run, from its creation on: a signal that ends the
// run writes its line there ("ERROR run ended by signal SIGTERM"). The
// descriptor is duplicated, so that the handler never writes to a number
// the run has closed and given to another file. A second call replaces the
// first.
void report_ending_signals_in(int fd);
// The error file holds the stop's message: a signal that then ends the run
// (Ctrl-C at the wait for Enter) adds nothing to it.
void stop_reporting_ending_signals();

// The signals whose default action ends the program and that come from
// outside it (not the faults of the program itself, such as SIGSEGV).
sigset_t ending_signals();

// Every signal the program may handle (the ending ones, the screen's
// SIGTSTP, the failed writes'). Only the main thread may run their
// handlers, which write the console: every other thread of the run blocks
// them all.
sigset_t signals_the_program_handles();

// Installs `handler` for `signal_number` where it has its default action
// (a run started with Ctrl-C ignored, under nohup or without job control
// keeps ignoring it), with `held` blocked while the handler runs, and
// SA_RESTART: a wait for Enter goes on waiting after a suspension.
void handle_if_default(int signal_number, void (*handler)(int), const sigset_t& held);

}  // namespace kelvaro

#pragma once

// SIGINT (Ctrl+C), SIGTERM (kill, logout, a service manager) and SIGHUP (the
// terminal went away) as bytes on a pipe, so that the program's event loop
// can end the run through its normal close instead of the process dying in
// the middle of a frame.
//
// The handler does nothing but write the signal's number as one byte to the
// pipe (it keeps errno as it was). Everything else happens on the thread that
// reads the pipe. A signal may arrive on any thread; the pipe does not care.
//
// Process-wide: install once, from the thread that will read the pipe,
// before threads that could receive the signals are started.

// Installs the handlers (SA_RESTART) and returns the pipe's read end, which
// is non-blocking and close-on-exec. A second call returns the same end.
// Returns -1, with errno set, when the pipe or a handler cannot be set up;
// the signals then keep their previous disposition. A signal that is
// ignored when this is called (nohup, a background job of a script) stays
// ignored.
int InstallTerminationSignals();

// The next signal that has arrived (SIGINT, SIGTERM or SIGHUP), or 0 when
// none is waiting. Never blocks.
int TakeTerminationSignal();

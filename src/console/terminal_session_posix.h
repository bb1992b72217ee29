#pragma once

// The terminal settings found at start, the mode the program runs the terminal in, and the
// signal handlers that must put either of them back at any moment. The state lives in static
// storage so that a handler sees it consistent whenever it runs.

// Sets the signal dispositions for the whole run: interrupt, quit and broken-pipe signals are
// ignored. When standard input is a terminal, also saves its settings, installs the handlers
// for termination, stop and continue, and switches the terminal to the program's mode
// (non-canonical, no echo, no signal keys, carriage return passed through, one byte at a time).
// Only the first call of a process saves settings; later calls change nothing.
void StartTerminalSession(bool input_is_terminal);

// Puts the saved settings back (waiting for pending output first) and leaves the program's
// mode for good, so that a later continue does not reapply it. Does nothing when no settings
// were saved; calling it again applies the same settings again.
void RestoreSavedTerminalSettings();

// Blocks and unblocks SIGTERM and SIGHUP. One that arrives while blocked is delivered on
// unblocking, which ends the process by it.
void BlockTerminationSignals();
void UnblockTerminationSignals();

#pragma once

#include "console/paste_brackets.h"

// The terminal settings found at start, the mode the program runs the terminal in, and the
// signal handlers that must put either of them back at any moment. The state lives in static
// storage so that a handler sees it consistent whenever it runs.

// When standard input is a terminal, saves its settings, installs the handlers
// for stop, continue and every catchable signal whose default action ends the process (the
// termination and hang-up signals, the user, timer, CPU-limit, I/O, power and real-time
// signals; each gives the settings back and ends the process by that signal), and switches the
// terminal to the program's mode (non-canonical, no echo, no signal keys, no flow control,
// carriage return passed through, one byte at a time). Only the first call of a process saves
// settings; later calls change nothing.
//
// With paste marks known and paste_fd >= 0 (a descriptor that writes to that terminal), the
// marks are asked for whenever the mode is set, here and at a continue, and stopped wherever
// the settings go back: at the restore, at a stop and at an ending signal.
void StartTerminalSession(bool input_is_terminal, const PasteBrackets& paste, int paste_fd);

// Puts the saved settings back (waiting for pending output first) and leaves the program's
// mode for good, so that a later continue does not reapply it. Does nothing when no settings
// were saved, and once they have been given back: from then on the terminal is left to others.
// The settings come back whenever the terminal still has the program's mode, also from the
// background (which never stops the process); settings that someone else has set since are
// left alone. The handlers of the ending and stop signals follow the same rule.
void RestoreSavedTerminalSettings();

// Blocks and unblocks the signals that end the process by default (those StartTerminalSession
// catches on a terminal), and the stop signals SIGTSTP, SIGTTIN and SIGTTOU. One that arrived while
// blocked is delivered on unblocking: an ending signal ends the process by it, a stop stops it
// there.
void BlockTerminationSignals();
void UnblockTerminationSignals();

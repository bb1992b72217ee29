#pragma once

#include <sys/types.h>

// The state letter of a process as /proc shows it (R running, S sleeping, D in the disk, Z a
// zombie, ...), or 0 when /proc has no such process.
char ProcessState(pid_t pid);

// Ended, or ended and not yet reaped by whoever inherited it.
bool ProcessEnded(pid_t pid);

#pragma once

// Readies the process for the run, first thing: standard streams the program was started
// without are opened on the null device, so that no file the program opens can take their
// numbers and receive its messages; the interrupt and quit keys' signals and a broken pipe are
// ignored (the keys are ordinary keys, a write to a closed pipe is a failed write), and so is
// a file-size limit, whose write must fail like a full disk instead of ending the run
// halfway through the rewrite.
void PrepareProcess();

#pragma once

#include <windows.h>

// The error number (errno value) that stands for a Windows error code in the program's
// messages and reports.
int ErrorNumberOf(DWORD windows_error);

// The same for the refusal of a second name (a hard link): the numbers a POSIX system gives
// where the file system has no hard links.
int LinkErrorNumberOf(DWORD windows_error);

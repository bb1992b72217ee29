#pragma once

#include <windows.h>

// The error number (errno value) that stands for a Windows error code in the program's
// messages and reports.
int ErrorNumberOf(DWORD windows_error);

#include "app/program_main.h"
#include "console/terminal_win32.h"
#include "files/file_system_win32.h"

int main(int argc, char** argv) { return ProgramMain<Win32Terminal, Win32FileSystem>(argc, argv); }

#include "app/program_main.h"
#include "console/terminal_posix.h"
#include "files/file_system_posix.h"

int main(int argc, char** argv) { return ProgramMain<PosixTerminal, PosixFileSystem>(argc, argv); }

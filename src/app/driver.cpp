#include "app/driver.h"

#include "app/command_text.h"
#include "app/program.h"
#include "app/rewrite_directory.h"
#include "console/ascii_upper.h"
#include "console/terminal.h"
#include "version.h"

namespace {

// The maker's notice: one row, well within 80 columns.
constexpr std::string_view kBannerNotice =
    "Version " QUORVELT_VERSION " - free software under the MIT License, without warranty";

}  // namespace

char ConfirmSort(Program& program) {
  for (;;) {
    const std::string key = AsciiUpper(program.console.PollKey());
    const char answer = key.empty() ? ' ' : key.front();
    if (answer == 'Y' || answer == 'N') return answer;
  }
}

void DriveProgram(Program& program, std::string_view command_text) {
  Console& console = program.console;
  console.ClearScreen();
  console.ConsoleWriteLine(kBannerTitle);
  console.ConsoleWriteLine(kBannerNotice);
  console.ConsoleWriteLine(kBannerPurpose);
  console.ConsoleWriteLine("");

  const std::string name = GetDirectoryName(console, command_text);
  console.ConsoleWrite("Directory chosen: ");
  console.ConsoleWriteLine(name);
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("Do you want to sort this directory (Y/N)?");

  const char answer = ConfirmSort(program);
  program.recovery.ArmRecovery();
  if (answer != 'Y') {
    console.ConsoleWriteLine("Sort aborted...");
    console.EndProgram();
  }

  // A termination signal waits until the files are in order again; the end delivers it.
  program.terminal.HoldTerminationSignals();
  RewriteDirectory(program, name);
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("Sort complete!");
  console.EndProgram();
}

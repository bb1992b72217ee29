#include "app/driver.h"

#include "app/access_notice.h"
#include "app/command_text.h"
#include "app/error_stream.h"
#include "console/console.h"
#include "console/terminal.h"
#include "rewrite/rewrite_directory.h"
#include "text/ascii_upper.h"
#include "version.h"

namespace {

// The maker's notice: one row, well within 80 columns.
constexpr std::string_view kBannerNotice =
    "Version " QUORVELT_VERSION " - free software under the MIT License, without warranty";

}  // namespace

char ConfirmSort(Console& console) {
  for (;;) {
    const Keystroke key = console.PollKey();
    if (key.InputEnded()) return 0;
    // An extended key starts with byte 0: its scan code may be a letter's code, never an answer.
    const char answer = AsciiUpper(static_cast<char>(key.bytes[0]));
    if (answer == 'Y' || answer == 'N') return answer;
  }
}

void DriveProgram(ErrorEnd end, const CommandText& command_text) {
  Console& console = end.console;
  console.ClearScreen();
  console.ConsoleWriteLine(kBannerTitle);
  console.ConsoleWriteLine(kBannerNotice);
  console.ConsoleWriteLine(kBannerPurpose);
  console.ConsoleWriteLine("");

  const std::optional<GivenName> name = GetDirectoryName(console, command_text);
  if (!name) return;
  end.given_name = name->typed();
  console.ConsoleWrite("Directory chosen: ");
  // Raised to capitals, a control sequence in the name would be another one, and live.
  console.ConsoleWriteLine(command_text.Readable(*name));
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("Do you want to sort this directory (Y/N)?");

  // At the end of the input no answer will come, and the run ends quietly.
  const char answer = ConfirmSort(console);
  if (answer == 0) return;
  // From here on nothing is allocated and nothing is thrown.
  end.recovery.ArmRecovery();
  if (answer != 'Y') {
    console.GiveKeyboardBack();
    console.ConsoleWriteLine("Sort aborted...");
    return;
  }

  // A termination signal waits until the files are in order again; the end delivers it.
  end.terminal.HoldTerminationSignals();
  if (const Status rewritten = RewriteDirectory(end.rewrite, *name); !rewritten.ok()) {
    return TakeRunError(end, rewritten.error());
  }
  // The files are in order and closed, which ends this run's turn on them: a stalled terminal
  // or a full pipe must not keep a termination signal waiting.
  (void)end.rewrite.directory.CloseIfOpen();
  end.rewrite.work.CloseIfOpen();
  end.terminal.ReleaseTerminationSignals();
  console.GiveKeyboardBack();
  console.ConsoleWriteLine("");
  console.ConsoleWriteLine("Sort complete!");
  // Standard output first, so that on a terminal the notice comes right under what it qualifies.
  const std::string_view notice =
      AccessNotice(end.rewrite.work.access_change(), end.rewrite.names, end.reason);
  if (!notice.empty()) {
    end.terminal.Flush();
    end.errors.Write(notice);
  }
}

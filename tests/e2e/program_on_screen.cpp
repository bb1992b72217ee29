/*
 * Runs a program in a tmux pane through a generated shell script and follows it by small files in
 * a record directory made for that run. The constructor writes the script and starts the pane.
 * From then on the script leaves ready, pid and status for the waits to poll, and the test answers
 * with go. The status file comes last, so once it exists the terminal settings from before and
 * after the program can be read too.
 */
#include "e2e/program_on_screen.h"

#include <stdlib.h>

#include <sstream>
#include <stdexcept>

#include "scratch_dir.h"
#include "wait_until.h"

namespace e2e {

namespace {

// A quote in the text closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string WrapperScript(const std::string& work, const std::string& meta, const PaneRun& run) {
  std::ostringstream script;
  // A failed step here ends the script with no status file, so WaitForEnd runs to its deadline and
  // returns nothing.
  script << "cd " << Quoted(work) << " || exit 1\n";
  if (!run.stty_setup.empty()) script << "stty " << run.stty_setup << " || exit 1\n";
  script << "stty -g > " << Quoted(meta + "/before") << "\n";
  script << "printf '%s\\n' " << Quoted(kShellMark) << "\n";
  if (run.hold_until_go) {
    // 500 turns of 0.02 seconds: after some ten seconds the program starts even without go, so a
    // held pane cannot wait forever.
    script << ": > " << Quoted(meta + "/ready") << "\n";
    script << "i=0\n";
    script << "while [ ! -e " << Quoted(meta + "/go") << " ] && [ $i -lt 500 ]; do\n";
    script << "  sleep 0.02; i=$((i + 1))\n";
    script << "done\n";
  }
  // The inner shell records its id and becomes the program, so the id is the program's.
  if (!run.environment.empty()) {
    script << "/usr/bin/env";
    for (const std::string& variable : run.environment) script << " " << Quoted(variable);
    script << " ";
  }
  // The word after the inner script becomes its $0, here the pid file, and the rest become "$@",
  // so each argument reaches the program unsplit.
  script << "/bin/sh -c 'echo $$ > \"$0\"; exec \"$@\"' " << Quoted(meta + "/pid") << " "
         << Quoted(QUORVELT_BINARY);
  for (const std::string& argument : run.arguments) script << " " << Quoted(argument);
  if (!run.input_path.empty()) script << " < " << Quoted(run.input_path);
  if (!run.output_path.empty()) script << " > " << Quoted(run.output_path);
  script << "\n";
  // $? is saved at once because stty would replace it. The rename comes last, so a reader never
  // finds status empty or half written.
  script << "echo $? > " << Quoted(meta + "/status.part") << "\n";
  script << "stty -g > " << Quoted(meta + "/after") << "\n";
  script << "mv " << Quoted(meta + "/status.part") << " " << Quoted(meta + "/status") << "\n";
  // Keeps the pane, and so the screen, until the test has read it.
  script << "exec sleep 600\n";
  return script.str();
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Each run records into a directory of its own, so a second run in one test never reads the
// first one's records or meets its dying server's socket.
std::string FreshRecordDirectory(const std::string& meta_folder) {
  std::string pattern = meta_folder + "/run-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  return pattern;
}

}  // namespace

ProgramOnScreen::ProgramOnScreen(const std::string& work_folder, const std::string& meta_folder,
                                 const PaneRun& run)
    : meta_(FreshRecordDirectory(meta_folder)) {
  const std::string script = meta_ + "/run.sh";
  WriteFile(script, WrapperScript(work_folder, meta_, run));
  screen_ = std::make_unique<TmuxScreen>(meta_, "exec /bin/sh " + Quoted(script));
}

bool ProgramOnScreen::WaitForText(std::string_view text) {
  return WaitUntil([&] {
    for (const std::string& row : screen_->Rows()) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  });
}

std::optional<int> ProgramOnScreen::WaitForEnd() {
  const std::string status = meta_ + "/status";
  if (!WaitUntil([&] { return Exists(status); })) return std::nullopt;
  // stoi stops at the newline; a program ended by SIGKILL gives 128 + 9 = 137.
  return std::stoi(ReadFile(status));
}

bool ProgramOnScreen::Ended() const { return Exists(meta_ + "/status"); }

std::optional<pid_t> ProgramOnScreen::WaitForPid() {
  const std::string path = meta_ + "/pid";
  std::string text;
  // The file appears before the inner shell has written the whole line.
  if (!WaitUntil([&] {
        if (!Exists(path)) return false;
        text = ReadFile(path);
        return !text.empty() && text.back() == '\n';
      })) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(text));
}

bool ProgramOnScreen::WaitUntilReady() {
  // The script makes this file only for a run with hold_until_go; for any other the wait ends in
  // false.
  return WaitUntil([&] { return Exists(meta_ + "/ready"); });
}

void ProgramOnScreen::Go() { WriteFile(meta_ + "/go", ""); }

std::string ProgramOnScreen::SettingsBefore() const {
  return FirstLine(ReadFile(meta_ + "/before"));
}

std::string ProgramOnScreen::SettingsAfter() const { return FirstLine(ReadFile(meta_ + "/after")); }

std::string ShowRows(const std::vector<std::string>& rows) {
  std::string shown;
  // Rows count from 1, and the brackets make trailing blanks visible.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    shown += std::to_string(i + 1) + ": [" + rows[i] + "]\n";
  }
  return shown;
}

}  // namespace e2e

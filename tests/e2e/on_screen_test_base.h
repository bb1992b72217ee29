#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/directory_fixture.h"
#include "e2e/program_on_screen.h"
#include "program_messages.h"
#include "scratch_dir.h"
#include "wait_until.h"

namespace e2e {

// Runs in a tmux pane on PHONES.DIR, a scrambled directory, in a fresh working directory; the
// pane's records and socket go to a directory of their own.
class OnScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(work_);
    MakeFolder(meta_);
    WriteFile(work_ + "/PHONES.DIR", directory_.unsorted);
  }

  // The rows expected on the screen: the banner, with row 2 (the version notice, our own
  // text) as shown, then these rows from row 4 on; every row after them is empty.
  static std::vector<std::string> ExpectedScreen(const std::vector<std::string>& shown,
                                                 const std::vector<std::string>& from_row_4) {
    std::vector<std::string> rows = {std::string(kTitleLine), shown.at(1),
                                     std::string(kPurposeLine)};
    rows.insert(rows.end(), from_row_4.begin(), from_row_4.end());
    rows.resize(kScreenRows);
    return rows;
  }

  // Waits until the file holds the text, for a run whose output goes to it; false after the
  // deadline.
  static bool WaitUntilWritten(const std::string& path, std::string_view text) {
    return WaitUntil(
        [&] { return Exists(path) && ReadFile(path).find(text) != std::string::npos; });
  }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  std::string work_ = scratch_ / "work";
  std::string meta_ = scratch_ / "meta";
};

}  // namespace e2e

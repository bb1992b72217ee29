#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include "confirmed_run.h"
#include "directory_images.h"
#include "files/file_errors_win32.h"
#include "program_output.h"
#include "promise_check.h"

namespace {

// How Windows refuses a second name, as the seam gives it on, and whether the run then takes
// the order that needs none: every way a volume without hard links refuses (FAT, exFAT and
// other drivers; Wine's access denied) does, and a full disk does not.
struct LinkRefusal {
  const char* title;
  DWORD windows_error;
  bool no_second_names;
};

void PrintTo(const LinkRefusal& row, std::ostream* out) { *out << row.title; }

class LinkRefusalOnWindows : public testing::TestWithParam<LinkRefusal> {};

TEST_P(LinkRefusalOnWindows, LeadsToTheOrderWithoutSecondNamesOrFails) {
  const LinkRefusal& row = GetParam();
  const int error = LinkErrorNumberOf(row.windows_error);
  Disk disk;
  // As Windows on NTFS: second names by name only, no trading of names.
  disk.memory.SetDevice(1, {true, false, true, false, true});
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.files.FailNth(FileCall::kLink, 1, error);
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");

  std::vector<std::string> moves;
  for (const CallRecord& call : disk.files.Calls()) {
    if (call.kind == FileCall::kLink || call.kind == FileCall::kRename) {
      moves.push_back(call.Describe());
    }
  }
  const std::string refused = "link PHONES.DIR PHONES.OLD failed " + std::to_string(error);
  if (row.no_second_names) {
    EXPECT_EQ(run.shown, kCompletion);
    ExpectPromiseKept(before, disk.memory.Snapshot(),
                      {std::string(kHome) + "PHONES.DIR", std::string(kHome) + "PHONES.OLD",
                       DirectoryAfter::kSorted, WorkAfter::kGone});
    EXPECT_EQ(moves,
              (std::vector<std::string>{refused, "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
                                        "rename PHONES.OLD PHONES.DIR (exchange) failed 22",
                                        "rename PHONES.OLD TEMP$$$$.$$$ (no replace)",
                                        // The backup a copy that takes its name whole, and
                                        // one replacing move: the name never goes empty.
                                        "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
                                        "rename TEMP$$$$.$$$ PHONES.DIR"}));
  } else {
    EXPECT_NE(run.errors.find("quorvelt: "), std::string::npos);
    EXPECT_EQ(moves, std::vector<std::string>{refused});
    EXPECT_EQ(disk.memory.Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LinkRefusalOnWindows,
    testing::Values(LinkRefusal{"InvalidFunction", ERROR_INVALID_FUNCTION, true},
                    LinkRefusal{"NotSupported", ERROR_NOT_SUPPORTED, true},
                    LinkRefusal{"AccessDenied", ERROR_ACCESS_DENIED, true},
                    LinkRefusal{"DiskFull", ERROR_DISK_FULL, false}),
    [](const testing::TestParamInfo<LinkRefusal>& info) { return info.param.title; });

}  // namespace

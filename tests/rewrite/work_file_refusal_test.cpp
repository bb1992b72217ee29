#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "confirmed_run.h"
#include "directory_images.h"
#include "fake_terminal.h"
#include "program_output.h"

namespace {

struct Spelling {
  const char* title;
  std::string command;
  // Whether the user has a file under the work file's name.
  bool work_file_exists;
};

void PrintTo(const Spelling& row, std::ostream* out) { *out << row.title; }

class WorkFileAsDirectory : public testing::TestWithParam<Spelling> {};

// Both openings would reach one file and the handler would delete the user's data: the name
// is refused before anything is opened, created or deleted.
TEST_P(WorkFileAsDirectory, IsRefusedWithTheLineAlone) {
  Disk disk;
  if (GetParam().work_file_exists) {
    disk.memory.AddFile("TEMP$$$$.$$$", UnsortedDirectory());
    disk.memory.AddHardLink("/home/LINKED.DIR", "TEMP$$$$.$$$");
  }
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  const RunOutcome run = RunWithKeys(disk, terminal, GetParam().command);

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.allocations, 0u);
  EXPECT_EQ(run.shown, kErrorLine);
  for (const CallRecord& call : disk.files.Calls()) {
    EXPECT_TRUE(call.LooksOnly()) << call.Describe();
  }
  EXPECT_EQ(disk.memory.Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, WorkFileAsDirectory,
    testing::Values(Spelling{"Bare", "TEMP$$$$.$$$", true},
                    Spelling{"ThroughCurrentDirectory", ".\\TEMP$$$$.$$$", true},
                    Spelling{"ThroughParent", "..\\USER\\TEMP$$$$.$$$", true},
                    Spelling{"Absolute", "/HOME/USER/TEMP$$$$.$$$", true},
                    Spelling{"HardLink", "..\\LINKED.DIR", true},
                    Spelling{"BareNotYetThere", "TEMP$$$$.$$$", false},
                    Spelling{"ThroughParentNotYetThere", "..\\USER\\TEMP$$$$.$$$", false}),
    [](const testing::TestParamInfo<Spelling>& info) { return info.param.title; });

}  // namespace

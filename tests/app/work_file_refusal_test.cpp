#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/program.h"
#include "console/fake_terminal.h"
#include "directory_images.h"
#include "fake_file_system.h"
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
  FakeFileSystem files;
  if (GetParam().work_file_exists) {
    files.AddFile("TEMP$$$$.$$$", UnsortedDirectory());
    files.AddHardLink("/home/LINKED.DIR", "TEMP$$$$.$$$");
  }
  const auto before = files.Snapshot();
  FakeTerminal terminal;
  terminal.bursts = {"Y", "k"};

  EXPECT_EQ(RunProgram(terminal, files, GetParam().command), 0);

  EXPECT_EQ(AfterQuestion(terminal.output), kErrorLine);
  EXPECT_EQ(files.EffectCalls(), std::vector<std::string>{"close-all"});
  EXPECT_EQ(files.Snapshot(), before);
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

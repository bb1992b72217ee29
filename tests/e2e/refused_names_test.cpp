// Names that cannot be sorted as a directory file, and a work file that is not a plain file:
// what the user sees, and that nothing on disk is lost or changed.
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

// The fatal report that follows the line when the handler finds no work file to delete.
void ExpectLineThenFileNotFound(const ProcessResult& result, const std::string& shown_name) {
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, shown_name);
  ASSERT_TRUE(after) << result.output;
  ASSERT_EQ(after->substr(0, HandledError().size()), HandledError()) << result.output;
  EXPECT_TRUE(IsFatalReport(after->substr(HandledError().size()), "File not found"))
      << result.output;
}

struct WorkNameCase {
  const char* label;
  std::string argument;
  // Another name for the work file, made before the run: a hard link or a symbolic link.
  std::string hard_link;
  std::string symbolic_link;
};

void PrintTo(const WorkNameCase& name, std::ostream* out) { *out << name.label; }

class WorkFileGivenAsName : public OnDiskTest, public testing::WithParamInterface<WorkNameCase> {};

// Sorting the work file into itself would end with the handler deleting the user's data.
TEST_P(WorkFileGivenAsName, IsRefusedAndLeftUntouched) {
  const WorkNameCase& name = GetParam();
  WriteFile(InWork(kWorkFile), directory_.unsorted);
  if (!name.hard_link.empty()) {
    ASSERT_EQ(::link(InWork(kWorkFile).c_str(), InWork(name.hard_link).c_str()), 0);
  }
  if (!name.symbolic_link.empty()) {
    ASSERT_EQ(::symlink(std::string(kWorkFile).c_str(), InWork(name.symbolic_link).c_str()), 0);
  }
  const std::vector<std::string> names_before = ListNames(work_);

  const ProcessResult result = Confirm(name.argument);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, Upper(name.argument)), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork(kWorkFile)), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), names_before);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, WorkFileGivenAsName,
    testing::Values(WorkNameCase{"BareName", std::string(kWorkFile), "", ""},
                    WorkNameCase{"DotSlash", "./" + std::string(kWorkFile), "", ""},
                    WorkNameCase{"ThroughTheParent", "../work/" + std::string(kWorkFile), "", ""},
                    WorkNameCase{"HardLink", "PHONES.DIR", "PHONES.DIR", ""},
                    WorkNameCase{"SymbolicLink", "LINK.DIR", "", "LINK.DIR"}),
    [](const auto& info) { return std::string(info.param.label); });

struct SpecialCase {
  const char* label;
  bool fifo;       // else a directory
  bool left_over;  // a work file left over from elsewhere lies in the working folder
};

void PrintTo(const SpecialCase& special, std::ostream* out) { *out << special.label; }

class NotARegularFile : public OnDiskTest, public testing::WithParamInterface<SpecialCase> {};

// Refused on opening, before anything is read from it (a FIFO read would block for ever).
TEST_P(NotARegularFile, IsRefusedAtOpening) {
  const SpecialCase& special = GetParam();
  if (special.fifo) {
    ASSERT_EQ(::mkfifo(InWork("PHONES.DIR").c_str(), 0644), 0);
  } else {
    MakeFolder(InWork("PHONES.DIR"));
    WriteFile(InWork("PHONES.DIR/inside"), "kept");
  }
  if (special.left_over) WriteFile(InWork(kWorkFile), "left over");

  const ProcessResult result = Confirm("PHONES.DIR");
  if (special.left_over) {
    // The handler finds the left-over to delete, so the line is all.
    ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
    EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  } else {
    ExpectLineThenFileNotFound(result, "PHONES.DIR");
  }
  struct stat status {};
  ASSERT_EQ(::lstat(InWork("PHONES.DIR").c_str(), &status), 0);
  EXPECT_EQ(special.fifo ? S_ISFIFO(status.st_mode) : S_ISDIR(status.st_mode), true);
  if (!special.fifo) {
    EXPECT_EQ(ReadFile(InWork("PHONES.DIR/inside")), "kept");
  }
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularFile,
                         testing::Values(SpecialCase{"Directory", false, false},
                                         SpecialCase{"Fifo", true, false},
                                         SpecialCase{"FifoWithALeftOverWorkFile", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

class MissingFile : public OnDiskTest, public testing::WithParamInterface<const char*> {};

// A name that reaches no file creates none.
TEST_P(MissingFile, GivesTheLineAndTheReportAndCreatesNothing) {
  const std::string argument = GetParam();
  ExpectLineThenFileNotFound(Confirm(argument), argument);
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Names, MissingFile, testing::Values("PHONES.DIR", "NOWHERE/PHONES.DIR"),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "File" : "Directory");
                         });

TEST_F(OnDiskTest, NameWithoutADotCannotBeSorted) {
  WriteFile(InWork("PHONES"), directory_.unsorted);
  const ProcessResult result = Confirm("PHONES");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES"), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES"});
}

class PlantedLink : public OnDiskTest, public testing::WithParamInterface<bool> {};

// A symbolic link in the work file's place is never followed: its target is neither written
// nor created, and the handler removes the link itself.
TEST_P(PlantedLink, NeitherWritesNorCreatesItsTarget) {
  const bool victim_exists = GetParam();
  const std::string victim = scratch_ / "victim";
  if (victim_exists) WriteFile(victim, "the victim's own data");
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  ASSERT_EQ(::symlink(victim.c_str(), InWork(kWorkFile).c_str()), 0);

  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  if (victim_exists) {
    EXPECT_EQ(ReadFile(victim), "the victim's own data");
  } else {
    EXPECT_FALSE(Exists(victim));
  }
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Targets, PlantedLink, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "ExistingVictim" : "DanglingLink");
});

}  // namespace
}  // namespace e2e

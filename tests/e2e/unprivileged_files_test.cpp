// Permission bits on real files. Root ignores them, so when the tests run as root the program
// runs under the unprivileged account, on files given to it.
#include <sys/stat.h>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

class Unprivileged : public OnDiskTest {
 protected:
  void SetUp() override {
    OnDiskTest::SetUp();
    if (!UnprivilegedCanEnter(work_)) {
      GTEST_SKIP() << "the unprivileged account cannot reach " << work_;
    }
    program_ = CopyOfProgram(scratch_.path());
    Own(work_);
  }

  // The file belongs to the account the program runs under.
  static void Own(const std::string& path) {
    if (RunningAsRoot()) GiveTo(path, kNobodyUser, kNobodyGroup);
  }

  void Place(std::string_view name, std::string_view bytes, mode_t mode) {
    WriteFile(InWork(name), bytes, mode);
    Own(InWork(name));
  }

  ProcessResult ConfirmUnprivileged(const std::string& argument) {
    ProcessRequest request = QuorveltRequest(work_, {argument});
    request.argv[0] = program_;
    request.input = "y";
    request.unprivileged = true;
    return RunProcess(request);
  }

  std::string program_;
};

struct ModeCase {
  mode_t before;
  mode_t after;  // the new directory file's
};

void PrintTo(const ModeCase& mode, std::ostream* out) { *out << std::oct << mode.before; }

class ReadOnlyDirectoryFile : public Unprivileged, public testing::WithParamInterface<ModeCase> {};

// Read-only is no obstacle to sorting: the backup is the old file with its bits, and the new
// file is writable by its owner and otherwise as private as the old one.
TEST_P(ReadOnlyDirectoryFile, IsSortedAndBecomesWritable) {
  const ModeCase& mode = GetParam();
  Place("PHONES.DIR", directory_.unsorted, mode.before);

  const ProcessResult result = ConfirmUnprivileged("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), directory_.unsorted));
  EXPECT_EQ(PermissionsOf(InWork("PHONES.DIR")), mode.after);
  EXPECT_EQ(PermissionsOf(InWork("PHONES.OLD")), mode.before);
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "PHONES.OLD"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyDirectoryFile,
                         testing::Values(ModeCase{0444, 0644}, ModeCase{0400, 0600}),
                         [](const auto& info) {
                           return "Mode0" + std::to_string(info.param.before >> 6) +
                                  std::to_string((info.param.before >> 3) & 7) +
                                  std::to_string(info.param.before & 7);
                         });

struct UnwritableCase {
  const char* label;
  bool read_only_left_over;
  const char* report;  // of the handler's failing deletion
};

void PrintTo(const UnwritableCase& unwritable, std::ostream* out) { *out << unwritable.label; }

class UnwritableDirectory : public Unprivileged,
                            public testing::WithParamInterface<UnwritableCase> {};

// No work file can be made here. A left-over cannot be deleted to make room for a fresh one,
// nor by the handler afterwards: that is the report. Without one, the handler finds no work
// file to delete.
TEST_P(UnwritableDirectory, EndsWithTheLineAndTheReport) {
  const UnwritableCase& unwritable = GetParam();
  Place("PHONES.DIR", directory_.unsorted, 0644);
  if (unwritable.read_only_left_over) Place(kWorkFile, "left over", 0444);
  const std::vector<std::string> names_before = ListNames(work_);
  ASSERT_EQ(::chmod(work_.c_str(), 0555), 0);

  const ProcessResult result = ConfirmUnprivileged("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, "PHONES.DIR");
  ASSERT_TRUE(after) << result.output;
  ASSERT_EQ(after->substr(0, HandledError().size()), HandledError()) << result.output;
  EXPECT_TRUE(IsFatalReport(after->substr(HandledError().size()), unwritable.report))
      << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  if (unwritable.read_only_left_over) {
    EXPECT_EQ(ReadFile(InWork(kWorkFile)), "left over");
  }
  EXPECT_EQ(ListNames(work_), names_before);
}

INSTANTIATE_TEST_SUITE_P(LeftOvers, UnwritableDirectory,
                         testing::Values(UnwritableCase{"ReadOnlyLeftOverWorkFile", true,
                                                        "Path/File access error"},
                                         UnwritableCase{"NoWorkFile", false, "File not found"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Without listing the folder, a backup in another letter case cannot be ruled out: the run
// stops before anything is moved, and the line means what it says.
TEST_F(Unprivileged, FolderThatCannotBeListedStopsTheRunUnchanged) {
  Place("PHONES.DIR", directory_.unsorted, 0644);
  Place("phones.old", "an older backup", 0644);
  ASSERT_EQ(::chmod(work_.c_str(), 0333), 0);

  const ProcessResult result = ConfirmUnprivileged("PHONES.DIR");
  ASSERT_EQ(::chmod(work_.c_str(), 0755), 0);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  EXPECT_EQ(ReadFile(InWork("phones.old")), "an older backup");
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "phones.old"}));
}

}  // namespace
}  // namespace e2e

// Confirmed runs whose file work fails on real files: the user sees the one line, and the
// directory file is still there under its own name, unchanged.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

struct LimitCase {
  const char* label;
  rlim_t file_size_limit;
};

void PrintTo(const LimitCase& limit, std::ostream* out) { *out << limit.label; }

class FullDisk : public OnDiskTest, public testing::WithParamInterface<LimitCase> {};

// A file-size limit makes the writes to the work file fail from the chosen size on, as a full
// disk would.
TEST_P(FullDisk, LeavesTheDirectoryFileUnderItsOwnName) {
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  ProcessRequest request = QuorveltRequest(work_, {"PHONES.DIR"});
  request.input = "y";
  request.file_size_limit = GetParam().file_size_limit;
  const ProcessResult result = RunProcess(request);

  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Limits, FullDisk,
                         testing::Values(LimitCase{"WhileCopyingTheHeader", 100},
                                         LimitCase{"WhileStoringTheEntries", 5000},
                                         LimitCase{"AtTheLastByte", kDirectoryBytes - 1}),
                         [](const auto& info) { return std::string(info.param.label); });

// The work file lies in the working folder and cannot be renamed onto another file system.
TEST_F(OtherFileSystemTest, DirectoryFileOnAnotherFileSystemStaysAsItWas) {
  const std::string directory_file = *elsewhere_ / "PHONES.DIR";
  WriteFile(directory_file, directory_.unsorted);

  const ProcessResult result = Confirm(directory_file);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, Upper(directory_file)), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(directory_file), directory_.unsorted));
  EXPECT_EQ(ListNames(elsewhere_->path()), std::vector<std::string>{"PHONES.DIR"});
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{});
}

// A work file that another live run holds locked is that run's: this run stops at it and
// neither empties nor deletes it. Deleting it is the handler's last step, so the lock conflict
// ends the run with the fatal report.
TEST_F(OnDiskTest, WorkFileLockedByAnotherRunIsLeftAlone) {
  const std::string others = FixtureHeader() + "another run's sorted entries";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  WriteFile(InWork(kWorkFile), others);
  const int held = ::open(InWork(kWorkFile).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  const ProcessResult result = Confirm("PHONES.DIR");
  ::close(held);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, "PHONES.DIR");
  ASSERT_TRUE(after) << result.output;
  ASSERT_EQ(after->substr(0, HandledError().size()), HandledError()) << result.output;
  EXPECT_TRUE(IsFatalReport(after->substr(HandledError().size()), "Permission denied"))
      << result.output;
  EXPECT_EQ(ReadFile(InWork(kWorkFile)), others);
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", std::string(kWorkFile)}));
}

}  // namespace
}  // namespace e2e

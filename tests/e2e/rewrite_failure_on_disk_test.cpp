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

// How another program locks a file.
enum class LockKind {
  kRecord,     // fcntl F_SETLK, the process's own record lock
  kOpenFile,   // fcntl F_OFD_SETLK, the open file's record lock
  kWholeFile,  // flock, as runs of quorvelt lock
};

struct OtherLock {
  const char* title;
  LockKind kind;
  bool for_writing;
  // The file locked: the directory file, or a left-over under the work file's name.
  bool work_file;
  // The reason after "quorvelt: "; empty when the run sorts.
  std::string reason;
  // The message of the report that follows the error line.
  std::string report = "";
};

void PrintTo(const OtherLock& row, std::ostream* out) { *out << row.title; }

// Holds a lock of the whole file as another program would, without waiting; -1 when refused.
int HoldLocked(const std::string& path, LockKind kind, bool for_writing) {
  const int held = ::open(path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (held < 0) return -1;
  struct flock whole {};
  whole.l_type = for_writing ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  const bool locked =
      kind == LockKind::kWholeFile
          ? ::flock(held, (for_writing ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0
          : ::fcntl(held, kind == LockKind::kRecord ? F_SETLK : F_OFD_SETLK, &whole) == 0;
  if (locked) return held;
  ::close(held);
  return -1;
}

class LockedByAnotherProgram : public OnDiskTest, public testing::WithParamInterface<OtherLock> {};

// A file that another program holds locked for writing is not sorted, nor is a left-over so
// held deleted: nothing changes, and the reason says who may hold the lock, as far as the run
// can tell. A reader's lock asks only that the old file not change, and it never does.
TEST_P(LockedByAnotherProgram, KeepsTheRunOutAndSaysSoTruly) {
  const OtherLock& row = GetParam();
  const std::string others = FixtureHeader() + "another program's data";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  if (row.work_file) WriteFile(InWork(kWorkFile), others, 0600);
  const std::string locked = InWork(row.work_file ? kWorkFile : "PHONES.DIR");
  const int held = HoldLocked(locked, row.kind, row.for_writing);
  ASSERT_GE(held, 0) << std::strerror(errno);

  const ProcessResult result = Confirm("PHONES.DIR");
  ::close(held);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, "PHONES.DIR");
  ASSERT_TRUE(after) << result.output;
  if (row.reason.empty()) {
    EXPECT_EQ(*after, Completed()) << HowItEnded(result);
    EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
    EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), directory_.unsorted));
    EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "PHONES.OLD"}));
    return;
  }
  ASSERT_EQ(after->substr(0, HandledError().size()), HandledError()) << result.output;
  EXPECT_TRUE(IsFatalReport(after->substr(HandledError().size()), row.report)) << result.output;
  EXPECT_EQ(result.errors, "quorvelt: " + row.reason + "\n");
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  std::vector<std::string> names = {"PHONES.DIR"};
  if (row.work_file) {
    names.emplace_back(kWorkFile);
    EXPECT_EQ(ReadFile(InWork(kWorkFile)), others);
  }
  EXPECT_EQ(ListNames(work_), names);
}

const std::string kDirectoryWritten =
    "PHONES.DIR is locked for writing by another program: close it there and sort again";
const std::string kWorkWritten =
    "TEMP$$$$.$$$ is locked for writing by another program: close it there and sort again";

INSTANTIATE_TEST_SUITE_P(
    Locks, LockedByAnotherProgram,
    testing::Values(
        OtherLock{"DirectoryRecordLockedForWriting", LockKind::kRecord, true, false,
                  kDirectoryWritten, "File not found"},
        OtherLock{"DirectoryOpenFileLockedForWriting", LockKind::kOpenFile, true, false,
                  kDirectoryWritten, "File not found"},
        // The lock runs take: another run's, or another program's like it.
        OtherLock{"DirectoryLockedWhole", LockKind::kWholeFile, true, false,
                  "PHONES.DIR is in use by another run of quorvelt or another program: wait "
                  "until it has ended and sort again",
                  "File not found"},
        OtherLock{"DirectoryRecordLockedForReading", LockKind::kRecord, false, false, ""},
        OtherLock{"WorkFileRecordLockedForWriting", LockKind::kRecord, true, true, kWorkWritten,
                  "Path/File access error"},
        OtherLock{"WorkFileOpenFileLockedForWriting", LockKind::kOpenFile, true, true, kWorkWritten,
                  "Path/File access error"}),
    [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace e2e

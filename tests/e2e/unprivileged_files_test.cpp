// Permission bits on real files. Root ignores them, so when the tests run as root the program
// runs under the unprivileged account, on files given to it.
#include <sys/stat.h>
#include <sys/xattr.h>

#include "e2e/on_disk_test_base.h"
#include "e2e/posix_acl.h"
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

// An account that is neither the file's owner nor in its group.
constexpr uid_t kReader = 4444;

// Whether kReader can read the file, where the tests may run a program as that account.
std::optional<bool> ReaderCanRead(const std::string& path) {
  constexpr const char* kSetpriv = "/usr/bin/setpriv";
  if (!RunningAsRoot() || ::access(kSetpriv, X_OK) != 0) return std::nullopt;
  ProcessRequest probe;
  probe.argv = {kSetpriv,
                "--reuid=" + std::to_string(kReader),
                "--regid=" + std::to_string(kReader),
                "--clear-groups",
                "/bin/cat",
                path};
  return RunProcess(probe).ExitedWith(0);
}

// A new file takes the folder's default ACL; the sorted file must not, where the old file has
// none: its bits alone say who may read it.
TEST_F(Unprivileged, FolderDefaultAclLetsNoOneElseReadTheSortedFile) {
  const std::string acl = PosixAcl(kReader);
  if (::setxattr(work_.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no ACLs: " << std::strerror(errno);
  }
  const std::string file = InWork("PHONES.DIR");
  Place("PHONES.DIR", directory_.unsorted, 0640);
  // Made in the folder, it took the default ACL too: the old file is to have none.
  ASSERT_EQ(::removexattr(file.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  EXPECT_NE(ReaderCanRead(file), std::optional<bool>(true));

  const ProcessResult result = ConfirmUnprivileged("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(SameBytes(ReadFile(file), directory_.sorted));
  char value[256];
  EXPECT_EQ(::getxattr(file.c_str(), "system.posix_acl_access", value, sizeof value), -1);
  EXPECT_EQ(errno, ENODATA);
  EXPECT_EQ(PermissionsOf(file), 0640u);
  EXPECT_NE(ReaderCanRead(file), std::optional<bool>(true));
}

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// In a setgid folder a new file takes the folder's group. Where the user may not give it the
// old file's group, that group's members must not gain the old group's access: it is taken
// away, the run still completes, and one line says how to give it back, in words that work.
TEST_F(Unprivileged, SetgidFolderOfAnotherGroupTakesTheGroupsAccessAway) {
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "only root can make a folder and a file of groups the user is not in";
  }
  constexpr gid_t kFolderGroup = 4343;
  constexpr gid_t kFileGroup = 4242;
  GiveTo(work_, kNobodyUser, kFolderGroup);
  ASSERT_EQ(::chmod(work_.c_str(), 02775), 0);
  const std::string file = InWork("PHONES.DIR");
  Place("PHONES.DIR", directory_.unsorted, 0640);
  GiveTo(file, kNobodyUser, kFileGroup);

  const ProcessResult result = ConfirmUnprivileged("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  const std::string advice = "chgrp 4242 PHONES.DIR && chmod g+r PHONES.DIR";
  EXPECT_EQ(result.errors,
            "quorvelt: PHONES.DIR: its group could not be kept (4242), so its group's access was "
            "taken away; to give it back: " +
                advice + "\n");
  EXPECT_TRUE(SameBytes(ReadFile(file), directory_.sorted));
  EXPECT_EQ(StatusOf(file).st_gid, kFolderGroup);
  EXPECT_EQ(PermissionsOf(file), 0600u);
  EXPECT_EQ(StatusOf(InWork("PHONES.OLD")).st_gid, kFileGroup);
  EXPECT_EQ(PermissionsOf(InWork("PHONES.OLD")), 0640u);

  ProcessRequest give_back;
  give_back.argv = {"/bin/sh", "-c", advice};
  give_back.folder = work_;
  ASSERT_TRUE(RunProcess(give_back).ExitedWith(0));
  EXPECT_EQ(StatusOf(file).st_gid, kFileGroup);
  EXPECT_EQ(PermissionsOf(file), 0640u);
}

}  // namespace
}  // namespace e2e

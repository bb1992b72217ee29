#include "fake_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr Operation kAny = Operation::kOpenWork;

// The error number a call fails with, 0 when it succeeds.
int ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const RunError& error) {
    return error.system_error;
  }
  return 0;
}

TEST(FakeFileSystem, RenameNeverReplacesAndStaysOnItsDevice) {
  FakeFileSystem files;
  files.AddFile("A", Bytes{1});
  files.AddFile("B", Bytes{2});
  files.AddDirectory("/mnt", 2);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "A", "B"); }), EEXIST);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "A", "/mnt/A"); }), EXDEV);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "NONE", "C"); }), ENOENT);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "A", "../user/C"); }), 0);
  EXPECT_FALSE(files.Find("A"));
  EXPECT_EQ(files.Find("C")->bytes, Bytes{1});
}

TEST(FakeFileSystem, OpenExistingNeverCreatesAndFallsBackByPermission) {
  FakeFileSystem files;
  unsigned permissions = 0;
  EXPECT_EQ(ErrorOf([&] { files.OpenExisting(kAny, "NONE", permissions); }), ENOENT);
  EXPECT_FALSE(files.Exists("NONE"));

  files.AddFile("READ", Bytes{1, 2, 3}, 0444);
  const FileSystem::Handle read_only = files.OpenExisting(kAny, "READ", permissions);
  EXPECT_EQ(permissions, 0444u);
  EXPECT_EQ(ErrorOf([&] { files.Write(kAny, read_only, Bytes{9}); }), EBADF);
  std::uint8_t buffer[5] = {};
  EXPECT_EQ(files.Read(kAny, read_only, buffer), 3u);
  EXPECT_EQ(files.Read(kAny, read_only, buffer), 0u);

  files.AddFile("NONE", {}, 0);
  EXPECT_EQ(ErrorOf([&] { files.OpenExisting(kAny, "NONE", permissions); }), EACCES);
  files.AddDirectory("DIR");
  EXPECT_EQ(ErrorOf([&] { files.OpenExisting(kAny, "DIR", permissions); }), EISDIR);
  files.AddFifo("FIFO");
  EXPECT_EQ(ErrorOf([&] { files.OpenExisting(kAny, "FIFO", permissions); }), EINVAL);
  files.AddSymlink("LINK", "READ");
  EXPECT_EQ(ErrorOf([&] { files.OpenExisting(kAny, "LINK", permissions); }), 0);
}

TEST(FakeFileSystem, OpenWorkCreatesAFreshPrivateLockedFile) {
  FakeFileSystem files;
  const FileSystem::Handle created = files.OpenWork(kAny, "W");
  EXPECT_EQ(files.Find("W")->permissions, 0600u);
  // Held by this run now, so neither a second opening nor a deletion gets it.
  EXPECT_EQ(ErrorOf([&] { files.OpenWork(kAny, "W"); }), EWOULDBLOCK);
  EXPECT_EQ(ErrorOf([&] { files.DeleteWork(kAny, "W"); }), EWOULDBLOCK);
  files.Close(kAny, created);

  // A left-over nobody holds gives way to a new, empty, owner-only file.
  files.AddFile("OLD", Bytes(10, 1), 0644);
  const FileIdentity old_identity = files.Find("OLD")->identity;
  files.OpenWork(kAny, "OLD");
  EXPECT_TRUE(files.Find("OLD")->bytes.empty());
  EXPECT_EQ(files.Find("OLD")->permissions, 0600u);
  EXPECT_NE(files.Find("OLD")->identity, old_identity);

  files.AddFile("THEIRS", Bytes(10, 1), 0600);
  files.LockByOtherRun("THEIRS");
  EXPECT_EQ(ErrorOf([&] { files.OpenWork(kAny, "THEIRS"); }), EWOULDBLOCK);
  EXPECT_EQ(ErrorOf([&] { files.DeleteWork(kAny, "THEIRS"); }), EWOULDBLOCK);
  EXPECT_EQ(files.Find("THEIRS")->bytes.size(), 10u);

  files.AddSymlink("PLANTED", "OLD");
  EXPECT_EQ(ErrorOf([&] { files.OpenWork(kAny, "PLANTED"); }), ELOOP);
  files.CloseAll();
  EXPECT_EQ(files.OpenHandleCount(), 0);
}

TEST(FakeFileSystem, DeleteWorkRemovesALinkItselfNeverItsTarget) {
  FakeFileSystem files;
  files.AddFile("TARGET", Bytes{1});
  files.AddSymlink("W", "TARGET");
  EXPECT_EQ(ErrorOf([&] { files.DeleteWork(kAny, "W"); }), 0);
  EXPECT_FALSE(files.Exists("W"));
  EXPECT_TRUE(files.Exists("TARGET"));
  EXPECT_EQ(ErrorOf([&] { files.DeleteWork(kAny, "W"); }), ENOENT);
}

TEST(FakeFileSystem, FailsTheChosenCallsAndRecordsThem) {
  FakeFileSystem files;
  files.AddFile("A", Bytes(4, 1));
  files.FailCall(FileCallKind::kRename, 2, EIO);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "A", "B"); }), 0);
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "B", "C"); }), EIO);
  EXPECT_TRUE(files.Exists("B"));
  EXPECT_EQ(ErrorOf([&] { files.Rename(kAny, "B", "C"); }), 0);

  files.FailEveryCall(FileCallKind::kSyncDirectory, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { files.SyncDirectory(kAny, "."); }), ENOSPC);
  EXPECT_EQ(ErrorOf([&] { files.SyncDirectory(kAny, "."); }), ENOSPC);
  EXPECT_EQ(files.EffectCalls(),
            (std::vector<std::string>{"rename A B", "rename B C failed 5", "rename B C",
                                      "sync-directory . failed 28", "sync-directory . failed 28"}));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/fake_terminal.h"
#include "directory_images.h"
#include "fake_file_system.h"
#include "program_output.h"
#include "promise_check.h"
#include "signal_hold_check.h"

namespace {

std::string Home(std::string_view name) { return std::string(kHome) + std::string(name); }

const std::string kLine(kErrorLine);

// The numbers of the errors that differ between C libraries, as the program shows them.
const std::string kWouldBlock = std::to_string(EWOULDBLOCK);
const std::string kLoop = std::to_string(ELOOP);
std::string Location(unsigned operation, int error_number) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", operation, static_cast<unsigned>(error_number));
  return text;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One way a confirmed run can fail: how the disk is arranged and which call fails, what the
// user then sees after the question, and what the disk holds afterwards.
struct FailureRow {
  const char* title;
  std::function<void(FakeFileSystem&)> arrange;
  // The first call that failed, so that the row fails where it means to; empty when the
  // program itself refused to go on.
  std::string failed;
  std::string shown;
  Promise promise;
  std::string command = "PHONES.DIR";
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.title; }

Promise Kept(DirectoryAfter directory, WorkAfter work) {
  return {Home("PHONES.DIR"), Home("PHONES.OLD"), directory, work};
}

const Promise kUnchanged = Kept(DirectoryAfter::kUnchanged, WorkAfter::kGone);

// The report of the handler's deletion when no work file was ever made.
const std::string kNoWorkFile = kLine + FatalReport("File not found", "000F:0002");

std::function<void(FakeFileSystem&)> Failing(FileCallKind kind, int nth, int error) {
  return [=](FakeFileSystem& files) { files.FailCall(kind, nth, error); };
}

std::vector<FailureRow> StepFailures() {
  using K = FileCallKind;
  return {
      {"SeveralSpellingsOfTheName",
       [](FakeFileSystem& files) {
         files.Remove("PHONES.DIR");
         files.AddFile("phones.dir", UnsortedDirectory());
         files.AddFile("Phones.Dir", UnsortedDirectory());
       },
       "delete-work TEMP$$$$.$$$ failed 2", kNoWorkFile, kUnchanged},
      {"OpenDirectoryFails", Failing(K::kOpenExisting, 1, EIO), "open-existing PHONES.DIR failed 5",
       kNoWorkFile, kUnchanged},
      {"DirectoryFileMissing", [](FakeFileSystem& files) { files.Remove("PHONES.DIR"); },
       "open-existing PHONES.DIR failed 2", kNoWorkFile, kUnchanged},
      {"NameIsADirectory",
       [](FakeFileSystem& files) {
         files.Remove("PHONES.DIR");
         files.AddDirectory("PHONES.DIR");
       },
       "open-existing PHONES.DIR failed 21", kNoWorkFile, kUnchanged},
      {"NameIsAFifo",
       [](FakeFileSystem& files) {
         files.Remove("PHONES.DIR");
         files.AddFifo("PHONES.DIR");
       },
       "open-existing PHONES.DIR failed 22", kNoWorkFile, kUnchanged},
      {"EmptyName", [](FakeFileSystem&) {}, "open-existing  failed 2", kNoWorkFile, kUnchanged,
       "\tPHONES.DIR"},
      {"LeftOverWorkFileAfterOpenDirectoryFails",
       [](FakeFileSystem& files) {
         files.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
         files.FailCall(FileCallKind::kOpenExisting, 1, EIO);
       },
       "open-existing PHONES.DIR failed 5", kLine, kUnchanged},
      {"TrailingSeparator", [](FakeFileSystem&) {}, "open-existing PHONES.DIR/ failed 20",
       kNoWorkFile, kUnchanged, "PHONES.DIR\\"},
      {"LockedWorkFileAfterOpenDirectoryFails",
       [](FakeFileSystem& files) {
         files.AddFile("TEMP$$$$.$$$", Text("the other run's header"), 0600);
         files.LockByOtherRun("TEMP$$$$.$$$");
         files.FailCall(FileCallKind::kOpenExisting, 1, EACCES);
       },
       "open-existing PHONES.DIR failed 13",
       kLine + FatalReport("Permission denied", Location(0x000F, EWOULDBLOCK)),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      {"OpenWorkFails", Failing(K::kOpenWork, 1, ENOSPC), "open-work TEMP$$$$.$$$ failed 28",
       kNoWorkFile, kUnchanged},
      {"WorkFileLockedByAnotherRun",
       [](FakeFileSystem& files) {
         files.AddFile("TEMP$$$$.$$$", Text("the other run's header"), 0600);
         files.LockByOtherRun("TEMP$$$$.$$$");
       },
       "open-work TEMP$$$$.$$$ failed " + kWouldBlock,
       kLine + FatalReport("Permission denied", Location(0x000F, EWOULDBLOCK)),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      {"WorkFileIsAPlantedLink",
       [](FakeFileSystem& files) { files.AddSymlink("TEMP$$$$.$$$", "OTHER.TXT"); },
       "open-work TEMP$$$$.$$$ failed " + kLoop, kLine, kUnchanged},
      {"ReadHeaderFails", Failing(K::kRead, 1, EIO), "read PHONES.DIR 250 failed 5", kLine,
       kUnchanged},
      {"WriteHeaderFails", Failing(K::kWrite, 1, ENOSPC), "write TEMP$$$$.$$$ 250 failed 28", kLine,
       kUnchanged},
      // A left-over is never reused: whatever its bits, a fresh work file takes its place.
      {"ReadOnlyLeftOverWorkFile",
       [](FakeFileSystem& files) { files.AddFile("TEMP$$$$.$$$", Bytes(20000, 0xAB), 0444); }, "",
       std::string(kCompletion), Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      {"UnreadableLeftOverWorkFile",
       [](FakeFileSystem& files) { files.AddFile("TEMP$$$$.$$$", Bytes(20000, 0xAB), 0200); },
       "open-work TEMP$$$$.$$$ failed 13",
       kLine + FatalReport("Path/File access error", "000F:000D"),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      {"LoadFails", Failing(K::kRead, 2, EIO), "read PHONES.DIR 14800 failed 5", kLine, kUnchanged},
      {"WriteOnlyDirectoryFile",
       [](FakeFileSystem& files) {
         files.Remove("PHONES.DIR");
         files.AddFile("PHONES.DIR", UnsortedDirectory(), 0200);
       },
       "read PHONES.DIR 250 failed 9", kLine, kUnchanged},
      {"CloseDirectoryFails", Failing(K::kClose, 1, EIO), "close PHONES.DIR failed 5", kLine,
       kUnchanged},
      {"NameWithoutDot",
       [](FakeFileSystem& files) { files.AddFile("PHONES", UnsortedDirectory()); },
       "",
       kLine,
       {Home("PHONES"), Home("PHONES.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES"},
      {"BackupExists",
       [](FakeFileSystem& files) { files.AddFile("PHONES.OLD", Text("an older backup")); }, "",
       kLine, kUnchanged},
      {"BackupExistsInAnotherCase",
       [](FakeFileSystem& files) { files.AddFile("phones.Old", Text("an older backup")); }, "",
       kLine, kUnchanged},
      // Its backup name is its own name.
      {"DirectoryFileNamedLikeItsBackup",
       [](FakeFileSystem& files) { files.AddFile("phones.old", UnsortedDirectory()); },
       "",
       kLine,
       {Home("phones.old"), Home("phones.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES.OLD"},
      {"BackupRenameFails", Failing(K::kRename, 1, EACCES),
       "rename PHONES.DIR PHONES.OLD failed 13", kLine, kUnchanged},
      {"StoreFails", Failing(K::kWrite, 2, ENOSPC), "write TEMP$$$$.$$$ 14800 failed 28", kLine,
       kUnchanged},
      {"SetPermissionsFails", Failing(K::kSetPermissions, 1, EPERM),
       "set-permissions TEMP$$$$.$$$ 644 failed 1", kLine, kUnchanged},
      {"SyncFails", Failing(K::kSync, 1, EIO), "sync TEMP$$$$.$$$ failed 5", kLine, kUnchanged},
      // Closing comes after the work file has taken the name, its data flushed: too late to
      // matter, so the run completes.
      {"CloseWorkFailsAfterItTookTheName", Failing(K::kClose, 2, EIO),
       "close TEMP$$$$.$$$ failed 5", std::string(kCompletion),
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Found before anything is moved: the work file could never take the name there.
      {"DirectoryOnAnotherFileSystem",
       [](FakeFileSystem& files) {
         files.AddDirectory("/media", 2);
         files.AddFile("/media/PHONES.DIR", UnsortedDirectory());
       },
       "",
       kLine,
       {"/media/PHONES.DIR", "/media/PHONES.OLD", DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "/MEDIA/PHONES.DIR"},
      {"FinalRenameFails", Failing(K::kRename, 2, EIO), "rename TEMP$$$$.$$$ PHONES.DIR failed 5",
       kLine, kUnchanged},
      // A left-over work file that is also another file's name must not carry the sorted data
      // into that file: a fresh work file is made.
      {"LeftOverWorkFileIsAlsoAnotherFilesName",
       [](FakeFileSystem& files) { files.AddHardLink("TEMP$$$$.$$$", "OTHER.TXT"); }, "",
       std::string(kCompletion), Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // The new file already stands under its name: nothing is undone.
      {"DirectorySyncFails", Failing(K::kSyncDirectory, 1, EIO), "sync-directory . failed 5", kLine,
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
  };
}

// The handler's own steps failing: the fatal report names that failure, and whatever the
// handler has not yet undone stays on disk.
std::vector<FailureRow> HandlerFailures() {
  using K = FileCallKind;
  return {
      {"RestoreFails",
       [](FakeFileSystem& files) {
         files.FailCall(K::kSync, 1, EIO);
         files.FailCall(K::kRename, 2, EIO);
       },
       "sync TEMP$$$$.$$$ failed 5", kLine + FatalReport("Device I/O error", "000E:0005"),
       Kept(DirectoryAfter::kBackupAndWorkOnly, WorkAfter::kKeptSorted)},
      {"RestoreFailsAfterTheFinalRenameFails",
       [](FakeFileSystem& files) {
         files.FailCall(K::kRename, 2, EIO);
         files.FailCall(K::kRename, 3, EROFS);
       },
       "rename TEMP$$$$.$$$ PHONES.DIR failed 5",
       kLine + FatalReport("Permission denied", "000E:001E"),
       Kept(DirectoryAfter::kBackupAndWorkOnly, WorkAfter::kKeptSorted)},
      {"DeleteFails",
       [](FakeFileSystem& files) {
         files.FailCall(K::kRead, 1, EIO);
         files.FailCall(K::kDeleteHeld, 1, EACCES);
       },
       "read PHONES.DIR 250 failed 5", kLine + FatalReport("Path/File access error", "000F:000D"),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kKept)},
      {"DeleteFailsAfterTheBackupIsBack",
       [](FakeFileSystem& files) {
         files.FailCall(K::kWrite, 2, ENOSPC);
         files.FailCall(K::kDeleteHeld, 1, EACCES);
       },
       "write TEMP$$$$.$$$ 14800 failed 28",
       kLine + FatalReport("Path/File access error", "000F:000D"),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kKept)},
      {"CloseFails",
       [](FakeFileSystem& files) {
         files.FailCall(K::kRead, 1, EIO);
         files.FailCall(K::kClose, 1, EIO);
       },
       "read PHONES.DIR 250 failed 5", kLine + FatalReport("Device I/O error", "0006:0005"),
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kKept)},
  };
}

class RewriteFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(RewriteFailure, KeepsThePromise) {
  const FailureRow& row = GetParam();
  FakeFileSystem files;
  files.AddFile("PHONES.DIR", UnsortedDirectory());
  files.AddFile("OTHER.TXT", Text("a file of the user's that no run may touch"));
  row.arrange(files);
  const auto before = files.Snapshot();

  FakeTerminal terminal;
  terminal.bursts = {"Y", "k"};
  JournalFileCalls(files, terminal);
  EXPECT_EQ(RunProgram(terminal, files, row.command), 0);

  const auto failed =
      std::ranges::find_if(files.Calls(), [](const FileCall& c) { return c.error; });
  EXPECT_EQ(failed == files.Calls().end() ? "" : failed->Describe(), row.failed);
  EXPECT_EQ(AfterQuestion(terminal.output), row.shown);
  ExpectPromiseKept(before, files, row.promise);
  ExpectSignalsHeldAroundFileWork(terminal.events);
}

std::string TitleOf(const testing::TestParamInfo<FailureRow>& info) { return info.param.title; }

INSTANTIATE_TEST_SUITE_P(EachStep, RewriteFailure, testing::ValuesIn(StepFailures()), TitleOf);
INSTANTIATE_TEST_SUITE_P(Handler, RewriteFailure, testing::ValuesIn(HandlerFailures()), TitleOf);

}  // namespace

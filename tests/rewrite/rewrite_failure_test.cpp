#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "confirmed_run.h"
#include "directory_images.h"
#include "program_output.h"
#include "promise_check.h"
#include "signal_hold_check.h"

namespace {

const std::string kLine(kErrorLine);

// Where a report says an error arose: the operation and the error number, which differs
// between C libraries.
std::string Location(unsigned operation, int error_number) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", operation, static_cast<unsigned>(error_number));
  return text;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One way a confirmed run can fail: how the disk is arranged and which call fails, what the
// user then sees after the question and on standard error, and what the disk holds afterwards.
struct FailureRow {
  const char* title;
  std::function<void(Disk&)> arrange;
  // The first call that failed and was not a mere look, so that the row fails where it means
  // to; empty when the program itself refused to go on.
  std::string failed;
  std::string shown;
  // The line on standard error after "quorvelt: ", which says why in plain words; empty when
  // the run completes.
  std::string reason;
  Promise promise;
  std::string command = "PHONES.DIR";
  // What the work file's and the backup's names must hold afterwards, where they are
  // another process's.
  std::string work_holds = "";
  std::string backup_holds = "";
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.title; }

Promise Kept(DirectoryAfter directory, WorkAfter work) {
  return {Home("PHONES.DIR"), Home("PHONES.OLD"), directory, work};
}

const Promise kUnchanged = Kept(DirectoryAfter::kUnchanged, WorkAfter::kGone);

// The report of the handler's deletion when no work file was ever made.
const std::string kNoWorkFile = kLine + FatalReport("File not found", "000F:0002");

std::function<void(Disk&)> Failing(FileCall kind, int nth, int error) {
  return [=](Disk& disk) { disk.files.FailNth(kind, nth, error); };
}

// An SMB share: hard links but no trading of names, and no removing the name of an open file.
constexpr MemoryFileSystem::Device kShare{true, false, true, true, true, false};

std::vector<FailureRow> StepFailures() {
  using K = FileCall;
  return {
      {"SeveralSpellingsOfTheName",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFile("phones.dir", UnsortedDirectory());
         disk.memory.AddFile("Phones.Dir", UnsortedDirectory());
       },
       "", kNoWorkFile,
       "PHONES.DIR: more than one file has this name in another letter case: give the name as it "
       "is on disk",
       kUnchanged},
      {"OpenDirectoryFails", Failing(K::kOpen, 1, EIO), "open PHONES.DIR failed 5", kNoWorkFile,
       "PHONES.DIR: Input/output error", kUnchanged},
      {"DirectoryFileMissing", [](Disk& disk) { disk.memory.Remove("PHONES.DIR"); }, "",
       kNoWorkFile, "PHONES.DIR: No such file or directory", kUnchanged},
      // Refused before it is opened: nothing but a regular file is ever opened.
      {"NameIsADirectory",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFolder("PHONES.DIR");
       },
       "", kNoWorkFile, "PHONES.DIR is a folder: name the directory file in it", kUnchanged},
      {"NameIsAFifo",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFifo("PHONES.DIR");
       },
       "", kNoWorkFile, "PHONES.DIR is not a regular file (a device, FIFO or socket)", kUnchanged},
      {"EmptyName", [](Disk&) {}, "", kNoWorkFile, ": No such file or directory", kUnchanged,
       "\tPHONES.DIR"},
      {"LeftOverWorkFileAfterOpenDirectoryFails",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
         disk.files.FailNth(K::kOpen, 1, EIO);
       },
       "open PHONES.DIR failed 5", kLine, "PHONES.DIR: Input/output error", kUnchanged},
      {"TrailingSeparator", [](Disk&) {}, "", kNoWorkFile, Shown("PHONES.DIR/: Not a directory"),
       kUnchanged, "PHONES.DIR\\"},
      {"LockedWorkFileAfterOpenDirectoryFails",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("the other run's header"), 0600);
         disk.memory.LockByOtherProcess("TEMP$$$$.$$$");
         disk.files.FailNth(K::kOpen, 1, EACCES);
       },
       "open PHONES.DIR failed 13",
       kLine + FatalReport("Permission denied", Location(0x000F, EWOULDBLOCK)),
       "PHONES.DIR: Permission denied", Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      {"OpenWorkFails", Failing(K::kOpen, 2, ENOSPC), "open TEMP$$$$.$$$ failed 28", kNoWorkFile,
       "TEMP$$$$.$$$: No space left on device: the work file is made in the current folder",
       kUnchanged},
      // Where nothing can be locked, the file just made goes again.
      {"WorkFileCannotBeLocked", Failing(K::kLock, 2, ENOLCK),
       "lock TEMP$$$$.$$$ failed " + std::to_string(ENOLCK), kNoWorkFile,
       "TEMP$$$$.$$$: No locks available: the work file is made in the current folder", kUnchanged},
      {"DirectoryFileCannotBeLocked", Failing(K::kLock, 1, ENOLCK),
       "lock PHONES.DIR failed " + std::to_string(ENOLCK), kNoWorkFile,
       "PHONES.DIR: No locks available: the file could not be locked for the sort", kUnchanged},
      // Runs take turns: the second waits for nothing and moves nothing. The lock they take
      // may be another program's too, and the words say so.
      {"DirectoryFileLockedByAnotherRun",
       [](Disk& disk) { disk.memory.LockByOtherProcess("PHONES.DIR"); },
       "lock PHONES.DIR failed " + std::to_string(EWOULDBLOCK), kNoWorkFile,
       "PHONES.DIR is in use by another run of quorvelt or another program: wait until it has "
       "ended and sort again",
       kUnchanged},
      // A program's record lock for writing keeps the run out; runs never take one alone.
      {"DirectoryFileLockedForWritingByAnotherProgram",
       [](Disk& disk) { disk.memory.LockRecordsByOtherProcess("PHONES.DIR", true); },
       "lock PHONES.DIR failed " + std::to_string(EACCES), kNoWorkFile,
       "PHONES.DIR is locked for writing by another program: close it there and sort again",
       kUnchanged},
      // A reader's lock asks only that the file not change, and the old file never does.
      {"DirectoryFileLockedForReadingByAnotherProgram",
       [](Disk& disk) { disk.memory.LockRecordsByOtherProcess("PHONES.DIR", false); }, "",
       std::string(kCompletion), "", Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      {"WorkFileLockedByAnotherRun",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("the other run's header"), 0600);
         disk.memory.LockByOtherProcess("TEMP$$$$.$$$");
       },
       "open TEMP$$$$.$$$ failed 17",
       kLine + FatalReport("Permission denied", Location(0x000F, EWOULDBLOCK)),
       "TEMP$$$$.$$$ is in use by another run of quorvelt or another program: wait until it has "
       "ended and sort again",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      {"LeftOverLockedForWritingByAnotherProgram",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("another program's data"), 0600);
         disk.memory.LockRecordsByOtherProcess("TEMP$$$$.$$$", true);
       },
       "open TEMP$$$$.$$$ failed 17",
       kLine + FatalReport("Path/File access error", Location(0x000F, EACCES)),
       "TEMP$$$$.$$$ is locked for writing by another program: close it there and sort again",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore), "PHONES.DIR",
       "another program's data"},
      // Removing a name disturbs no reader.
      {"LeftOverLockedForReadingByAnotherProgram",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
         disk.memory.LockRecordsByOtherProcess("TEMP$$$$.$$$", false);
       },
       "open TEMP$$$$.$$$ failed 17", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // A share that will not remove the name of an open file lets it go once it is closed.
      {"LeftOverOnAShare",
       [](Disk& disk) {
         disk.memory.SetDevice(1, kShare);
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
       },
       "open TEMP$$$$.$$$ failed 17", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Another program took the fresh file for its own before this run held it: the words
      // say so, and the file stays with that program.
      {"FreshWorkFileLockedByAnotherProgramBeforeItsLock",
       [](Disk& disk) {
         disk.files.before_call = [&disk, done = false](const CallRecord& call) mutable {
           if (call.kind == K::kLock && call.path == "TEMP$$$$.$$$" && !done) {
             done = true;
             disk.memory.LockRecordsByOtherProcess("TEMP$$$$.$$$", true);
           }
         };
       },
       "lock TEMP$$$$.$$$ failed 13",
       kLine + FatalReport("Path/File access error", Location(0x000F, EACCES)),
       "TEMP$$$$.$$$ is locked for writing by another program: close it there and sort again",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny)},
      // Removed by another program just before this run's removal: it is gone all the same.
      {"LeftOverRemovedByAnotherProgramMeanwhile",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
         disk.files.before_call = [&disk, done = false](const CallRecord& call) mutable {
           if (call.kind == K::kUnlink && !done) {
             done = true;
             disk.memory.Remove("TEMP$$$$.$$$");
           }
         };
       },
       "open TEMP$$$$.$$$ failed 17", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Nobody holds it, but the share keeps it (another client has it open): the words say
      // just that, not that a run holds it.
      {"LeftOverTheShareWillNotRemove",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"), 0600);
         for (int nth = 1; nth <= 4; ++nth) disk.files.FailNth(K::kUnlink, nth, EBUSY);
       },
       "open TEMP$$$$.$$$ failed 17",
       kLine + FatalReport("Permission denied", Location(0x000F, EBUSY)),
       "TEMP$$$$.$$$: Device or resource busy: no run holds this left-over work file, but it could "
       "not be removed; remove it and sort again",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore), "PHONES.DIR", "left over"},
      {"WorkFileIsAPlantedLink",
       [](Disk& disk) { disk.memory.AddSymlink("TEMP$$$$.$$$", "OTHER.TXT"); },
       "open TEMP$$$$.$$$ failed 17", kLine,
       "TEMP$$$$.$$$: Too many levels of symbolic links: the work file is made in the current "
       "folder",
       kUnchanged},
      // The header and the entries come in one read.
      {"ReadFails", Failing(K::kRead, 1, EIO), "read PHONES.DIR failed 5", kLine,
       "PHONES.DIR: Input/output error", kUnchanged},
      // The header and the entries go out in one write.
      {"StoreFails", Failing(K::kWrite, 1, ENOSPC), "write TEMP$$$$.$$$ failed 28", kLine,
       "TEMP$$$$.$$$: No space left on device: make room on the current folder's disk", kUnchanged},
      // A left-over is never reused: whatever its bits, a fresh work file takes its place.
      {"ReadOnlyLeftOverWorkFile",
       [](Disk& disk) { disk.memory.AddFile("TEMP$$$$.$$$", Bytes(20000, 0xAB), 0444); },
       "open TEMP$$$$.$$$ failed 17", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      {"UnreadableLeftOverWorkFile",
       [](Disk& disk) { disk.memory.AddFile("TEMP$$$$.$$$", Bytes(20000, 0xAB), 0200); },
       "open TEMP$$$$.$$$ failed 17", kLine + FatalReport("Path/File access error", "000F:000D"),
       "TEMP$$$$.$$$: Permission denied: the work file is made in the current folder",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAsBefore)},
      // The whole directory comes in one read; a short file takes a second, to find its end.
      {"LoadFails",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(DIRECTORY_SIZE / 2));
         disk.files.FailNth(K::kRead, 2, EIO);
       },
       "read PHONES.DIR failed 5", kLine, "PHONES.DIR: Input/output error", kUnchanged},
      {"UnreadableDirectoryFile", [](Disk& disk) { disk.memory.ChangeMode("PHONES.DIR", 0200); },
       "open PHONES.DIR failed 13", kLine + FatalReport("File not found", "000F:0002"),
       "PHONES.DIR: Permission denied", kUnchanged},
      // Held open to the end, so that runs take turns: once the names are in place, its close
      // can change nothing.
      {"CloseDirectoryFailsAtTheEnd", Failing(K::kClose, 1, EIO), "close PHONES.DIR failed 5",
       std::string(kCompletion), "", Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      {"NameWithoutDot",
       [](Disk& disk) { disk.memory.AddFile("PHONES", UnsortedDirectory()); },
       "",
       kLine,
       "PHONES: the name has no '.', so there is no backup name for it",
       {Home("PHONES"), Home("PHONES.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES"},
      {"BackupExists",
       [](Disk& disk) { disk.memory.AddFile("PHONES.OLD", Text("an older backup")); }, "", kLine,
       "PHONES.OLD exists (a backup from an earlier run): remove or rename it to sort again",
       kUnchanged},
      {"BackupExistsInAnotherCase",
       [](Disk& disk) { disk.memory.AddFile("phones.Old", Text("an older backup")); }, "", kLine,
       "phones.Old exists (a backup from an earlier run): remove or rename it to sort again",
       kUnchanged},
      // Its backup name is its own name, in another spelling or in the same.
      {"DirectoryFileNamedLikeItsBackup",
       [](Disk& disk) { disk.memory.AddFile("phones.old", UnsortedDirectory()); },
       "",
       kLine,
       "phones.old exists (a backup from an earlier run): remove or rename it to sort again",
       {Home("phones.old"), Home("phones.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES.OLD"},
      {"DirectoryFileNamedExactlyLikeItsBackup",
       [](Disk& disk) { disk.memory.AddFile("PHONES.OLD", UnsortedDirectory()); },
       "",
       kLine,
       "PHONES.OLD exists (a backup from an earlier run): remove or rename it to sort again",
       {Home("PHONES.OLD"), Home("PHONES.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES.OLD"},
      // With a second name elsewhere, its own name is still no backup to remove.
      {"DirectoryFileNamedExactlyLikeItsBackupWithASecondName",
       [](Disk& disk) {
         disk.memory.AddFile("PHONES.OLD", UnsortedDirectory());
         disk.memory.AddHardLink("/home/PHONES.DIR", "PHONES.OLD");
       },
       "",
       kLine,
       "PHONES.OLD exists (a backup from an earlier run): remove or rename it to sort again",
       {Home("PHONES.OLD"), Home("PHONES.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "PHONES.OLD"},
      // What cannot be listed cannot be said to hold no backup.
      {"FolderCannotBeListed", [](Disk& disk) { disk.memory.ChangeMode("/home/user", 0300); }, "",
       kLine,
       "the current folder: Permission denied: the folder must be readable, to look for an earlier "
       "backup",
       kUnchanged},
      {"BackupLinkFails", Failing(K::kLinkHandle, 1, EACCES),
       "link-handle PHONES.DIR PHONES.OLD failed 13", kLine, "PHONES.OLD: Permission denied",
       kUnchanged},
      {"SetPermissionsFails", Failing(K::kSetPermissions, 1, EPERM), "chmod TEMP$$$$.$$$ failed 1",
       kLine, "TEMP$$$$.$$$: Operation not permitted", kUnchanged},
      // Unlisted, an access rule of either file could be missed; only a file system without
      // attributes has none to list.
      {"ListingTheFilesAttributesFails", Failing(K::kListAttributes, 1, EIO),
       "list-xattr PHONES.DIR failed 5", kLine,
       "TEMP$$$$.$$$: Input/output error: the access rules of PHONES.DIR could not be given to "
       "the sorted file",
       kUnchanged},
      {"ListingTheFilesAttributesIsRefused", Failing(K::kListAttributes, 1, EACCES),
       "list-xattr PHONES.DIR failed 13", kLine,
       "TEMP$$$$.$$$: Permission denied: the access rules of PHONES.DIR could not be given to "
       "the sorted file",
       kUnchanged},
      {"ListingTheWorkFilesAttributesFails", Failing(K::kListAttributes, 2, EIO),
       "list-xattr TEMP$$$$.$$$ failed 5", kLine,
       "TEMP$$$$.$$$: Input/output error: the access rules of PHONES.DIR could not be given to "
       "the sorted file",
       kUnchanged},
      {"FileSystemWithoutAttributes", Failing(K::kListAttributes, 1, ENOTSUP),
       "list-xattr PHONES.DIR failed " + std::to_string(ENOTSUP), std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      {"SystemWithoutAttributes", Failing(K::kListAttributes, 1, ENOSYS),
       "list-xattr PHONES.DIR failed " + std::to_string(ENOSYS), std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // What the folder's default ACL gave the work file must go.
      {"InheritedAclCannotBeTakenOff",
       [](Disk& disk) {
         disk.memory.AddAttribute("/home/user", "system.posix_acl_default", "u:3001:r");
         disk.files.FailNth(K::kRemoveAttribute, 1, EPERM);
       },
       "remove-xattr TEMP$$$$.$$$ failed 1", kLine,
       "TEMP$$$$.$$$: Operation not permitted: the access rules of PHONES.DIR could not be given "
       "to the sorted file",
       kUnchanged},
      // A mount whose files all have one set of bits cannot make the sorted file as private.
      {"BitsThatTheSystemDoesNotTake",
       [](Disk& disk) {
         disk.memory.ChangeMode("PHONES.DIR", 0600);
         MemoryFileSystem::Device fixed;
         fixed.fixed_permissions = 0644;
         disk.memory.SetDevice(1, fixed);
       },
       "", kLine, "TEMP$$$$.$$$: Operation not permitted", kUnchanged},
      {"SyncFails", Failing(K::kSync, 1, EIO), "fsync TEMP$$$$.$$$ failed 5", kLine,
       "TEMP$$$$.$$$: Input/output error", kUnchanged},
      // The data is on stable storage under the name when the last close fails: the run
      // completes.
      {"CloseWorkFailsAfterItTookTheName", Failing(K::kClose, 2, EIO),
       "close TEMP$$$$.$$$ failed 5", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Found before anything is moved: the work file could never take the name there.
      {"DirectoryOnAnotherFileSystem",
       [](Disk& disk) {
         disk.memory.AddFolder("/media", 2);
         disk.memory.AddFile("/media/PHONES.DIR", UnsortedDirectory());
       },
       "",
       kLine,
       Shown("/media/PHONES.DIR is on another file system than the current folder: run quorvelt "
             "from the file's own folder"),
       {"/media/PHONES.DIR", "/media/PHONES.OLD", DirectoryAfter::kUnchanged, WorkAfter::kGone},
       "/MEDIA/PHONES.DIR"},
      {"FinalRenameFails", Failing(K::kRename, 1, EIO),
       "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 5", kLine,
       "PHONES.DIR: Input/output error", kUnchanged},
      // A left-over work file that is also another file's name must not carry the sorted data
      // into that file: a fresh work file is made.
      {"LeftOverWorkFileIsAlsoAnotherFilesName",
       [](Disk& disk) { disk.memory.AddHardLink("TEMP$$$$.$$$", "OTHER.TXT"); },
       "open TEMP$$$$.$$$ failed 17", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Until the folder's entries are on stable storage, the new name may not survive a power
      // loss: the old file goes back, and the line means what it says.
      {"FolderSyncFails", Failing(K::kSyncFolder, 1, EIO), "fsync-folder . failed 5", kLine,
       "the current folder: Input/output error", kUnchanged},
      // Some file systems cannot flush a folder at all: nothing more can be done there.
      {"FolderCannotBeFlushedHere", Failing(K::kSyncFolder, 1, EINVAL), "fsync-folder . failed 22",
       std::string(kCompletion), "", Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // A second name of the directory file under the backup name is what a run killed
      // between making the backup and taking the name leaves: it goes, and the run goes on.
      {"BackupNameIsASecondNameOfTheFile",
       [](Disk& disk) { disk.memory.AddHardLink("PHONES.OLD", "PHONES.DIR"); }, "",
       std::string(kCompletion), "", Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Where the removed name of an open file stays until the file is closed (Windows
      // without POSIX renames), the file is closed for it to go, then opened and locked again.
      {"SecondNameThatStaysWhileTheFileIsOpen",
       [](Disk& disk) {
         disk.memory.SetDevice(1, {true, false, true, false, false});
         disk.memory.AddHardLink("PHONES.OLD", "PHONES.DIR");
       },
       "rename PHONES.OLD PHONES.DIR (exchange) failed 22", std::string(kCompletion), "",
       Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Another run took the fresh work file for a left-over and removed it before this run
      // held its lock: a file nobody can find is no work file, and a new one is made.
      {"FreshWorkFileRemovedBeforeItsLock",
       [](Disk& disk) {
         disk.files.before_call = [&disk, done = false](const CallRecord& call) mutable {
           if (call.kind == K::kLock && !done) {
             done = true;
             disk.memory.Remove("TEMP$$$$.$$$");
           }
         };
       },
       "", std::string(kCompletion), "", Kept(DirectoryAfter::kSorted, WorkAfter::kGone)},
      // Undoing takes away only a backup name that still reaches the old file.
      {"BackupNameTakenOverBeforeTheUndo",
       [](Disk& disk) {
         disk.files.FailNth(K::kRename, 1, EIO);
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kRename) {
             disk.memory.Remove("PHONES.OLD");
             disk.memory.AddFile("PHONES.OLD", Text("another process's file"));
           }
         };
       },
       "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 5",
       kLine,
       "PHONES.DIR: Input/output error",
       {Home("PHONES.DIR"), Home("PHONES.OLD"), DirectoryAfter::kUnchanged, WorkAfter::kGone,
        false},
       "PHONES.DIR",
       "",
       "another process's file"},
      // Closed for its name to go on a share, the work file may lose the name to another
      // program's file before the removal: that file stays.
      {"WorkFileNameTakenOverOnAShareBeforeItsRemoval",
       [](Disk& disk) {
         disk.memory.SetDevice(1, kShare);
         disk.files.FailNth(K::kWrite, 1, EIO);
         disk.files.before_call = [&disk, closed = false](const CallRecord& call) mutable {
           if (closed) {
             closed = false;
             disk.memory.Remove("TEMP$$$$.$$$");
             disk.memory.AddFile("TEMP$$$$.$$$", Text("another process's file"));
           }
           closed = call.kind == K::kClose && call.path == "TEMP$$$$.$$$";
         };
       },
       "write TEMP$$$$.$$$ failed 5", kLine, "TEMP$$$$.$$$: Input/output error",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny), "PHONES.DIR", "another process's file"},
      // Only the file this run wrote may take the user's name, and only it is deleted.
      {"WorkFileNameTakenOverBeforeTheSwap",
       [](Disk& disk) {
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kLinkHandle) {
             disk.memory.Remove("TEMP$$$$.$$$");
             disk.memory.AddFile("TEMP$$$$.$$$", Text("another process's file"));
           }
         };
       },
       "", kLine,
       "PHONES.DIR was changed by another program during the sort: it is left as that program made "
       "it; run quorvelt again to sort it",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny), "PHONES.DIR", "another process's file"},
  };
}

// The handler's own steps failing: the fatal report names that failure, the line is shown
// only once the directory file is back, the reason stays the first error's, and the name
// always holds complete data.
std::vector<FailureRow> HandlerFailures() {
  using K = FileCall;
  return {
      {"PutBackFailsAfterTheFolderSyncFails",
       [](Disk& disk) {
         disk.files.FailNth(K::kSyncFolder, 2, EIO);
         disk.files.FailNth(K::kRename, 2, EROFS);
       },
       "fsync-folder . failed 5", FatalReport("Permission denied", "000E:001E"),
       "the current folder: Input/output error", Kept(DirectoryAfter::kComplete, WorkAfter::kGone)},
      {"BackupRemovalFailsAfterTheFinalRenameFails",
       [](Disk& disk) {
         disk.files.FailNth(K::kRename, 1, EIO);
         disk.files.FailNth(K::kUnlink, 1, EACCES);
       },
       "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 5",
       FatalReport("Path/File access error", "000E:000D"), "PHONES.DIR: Input/output error",
       Kept(DirectoryAfter::kComplete, WorkAfter::kAny)},
      {"DeleteFails",
       [](Disk& disk) {
         disk.files.FailNth(K::kRead, 1, EIO);
         disk.files.FailNth(K::kUnlink, 1, EACCES);
       },
       "read PHONES.DIR failed 5", kLine + FatalReport("Path/File access error", "000F:000D"),
       "PHONES.DIR: Input/output error", Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny)},
      // A left-over under the work file's name that is gone each time the deletion opens it,
      // and back at the next look: the tries run out, and the report shows the number it
      // always showed for that.
      {"LeftOverSlipsAwayFromEachDeletion",
       [](Disk& disk) {
         disk.files.FailNth(K::kOpen, 1, EIO);
         disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"));
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.path != "TEMP$$$$.$$$") return;
           const bool there = disk.memory.Find(Home("TEMP$$$$.$$$")).has_value();
           if (call.kind == K::kOpen && there) disk.memory.Remove("TEMP$$$$.$$$");
           if (call.kind == K::kStatName && !there) {
             disk.memory.AddFile("TEMP$$$$.$$$", Text("left over"));
           }
         };
       },
       "open PHONES.DIR failed 5",
       kLine + FatalReport("Permission denied", Location(0x000F, EBUSY)),
       "PHONES.DIR: Input/output error", Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny)},
      {"DeleteFailsAfterTheBackupIsGone",
       [](Disk& disk) {
         disk.files.FailNth(K::kRename, 1, EIO);
         disk.files.FailNth(K::kUnlink, 2, EACCES);
       },
       "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 5",
       kLine + FatalReport("Path/File access error", "000F:000D"), "PHONES.DIR: Input/output error",
       Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny)},
      {"CloseFails",
       [](Disk& disk) {
         disk.files.FailNth(K::kRead, 1, EIO);
         // The work file's close comes first.
         disk.files.FailNth(K::kClose, 2, EIO);
       },
       "read PHONES.DIR failed 5", kLine + FatalReport("Device I/O error", "0006:0005"),
       "PHONES.DIR: Input/output error", Kept(DirectoryAfter::kUnchanged, WorkAfter::kAny)},
  };
}

class RewriteFailure : public testing::TestWithParam<FailureRow> {};

TEST_P(RewriteFailure, KeepsThePromise) {
  const FailureRow& row = GetParam();
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.memory.AddFile("OTHER.TXT", Text("a file of the user's that no run may touch"));
  row.arrange(disk);
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  const RunOutcome run = RunWithKeys(disk, terminal, row.command, {"Y", "k"});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.allocations, 0u) << "the run allocated after the answer";
  const auto& calls = disk.files.Calls();
  const auto failed = std::ranges::find_if(
      calls, [](const CallRecord& c) { return c.error != 0 && (c.injected || !c.LooksOnly()); });
  EXPECT_EQ(failed == calls.end() ? "" : failed->Describe(), row.failed);
  EXPECT_EQ(run.shown, row.shown);
  EXPECT_EQ(run.errors, row.reason.empty() ? "" : "quorvelt: " + row.reason + "\n");
  ExpectReasonInPlace(run, terminal);
  ExpectPromiseKept(before, disk.memory.Snapshot(), row.promise);
  if (!row.work_holds.empty()) {
    const std::optional<MemoryFile> work = disk.memory.Find("TEMP$$$$.$$$");
    ASSERT_TRUE(work.has_value()) << "another process's file was deleted";
    EXPECT_EQ(work->bytes, Text(row.work_holds));
  }
  if (!row.backup_holds.empty()) {
    const std::optional<MemoryFile> backup = disk.memory.Find(row.promise.backup);
    ASSERT_TRUE(backup.has_value()) << "another process's file was deleted";
    EXPECT_EQ(backup->bytes, Text(row.backup_holds));
  }
  EXPECT_EQ(disk.memory.OpenHandleCount(), 0) << "a file was left open";
  ExpectSignalsHeldAroundFileWork(terminal.events);
}

std::string TitleOf(const testing::TestParamInfo<FailureRow>& info) { return info.param.title; }

INSTANTIATE_TEST_SUITE_P(EachStep, RewriteFailure, testing::ValuesIn(StepFailures()), TitleOf);
INSTANTIATE_TEST_SUITE_P(Handler, RewriteFailure, testing::ValuesIn(HandlerFailures()), TitleOf);

// On a share that will not remove the name of an open file, a failed run still takes its work
// file away (closed first), and nothing it leaves stands in the next run's way.
TEST(OnAShare, AFailedRunLeavesNothingInTheNextRunsWay) {
  Disk disk;
  disk.memory.SetDevice(1, kShare);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.files.FailNth(FileCall::kWrite, 1, EIO);
  const auto before = disk.memory.Snapshot();
  FakeTerminal first_terminal;

  const RunOutcome first = RunWithKeys(disk, first_terminal, "PHONES.DIR");

  EXPECT_EQ(first.shown, kLine);
  EXPECT_EQ(first.errors, "quorvelt: TEMP$$$$.$$$: Input/output error\n");
  EXPECT_EQ(first.allocations, 0u);
  EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
  ExpectPromiseKept(before, disk.memory.Snapshot(), kUnchanged);

  FaultInjector second_seam(disk.memory);
  FakeTerminal second_terminal;
  const RunOutcome second = RunWithKeys(second_seam, second_terminal, "PHONES.DIR");

  EXPECT_EQ(second.shown, kCompletion) << second.errors;
  EXPECT_EQ(second.allocations, 0u);
  EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
  ExpectPromiseKept(before, disk.memory.Snapshot(),
                    Kept(DirectoryAfter::kSorted, WorkAfter::kGone));
}

}  // namespace

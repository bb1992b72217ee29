#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "confirmed_run.h"
#include "directory_images.h"
#include "files/error_numbers.h"
#include "files/name_separator.h"

namespace {

// Names in a reason are shown with the platform's separator between folders.
std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '/') c = kShownSeparator;
  }
  return text;
}

// What a failed run says on standard error: the file's name as found on disk, why, and what
// to do where there is something to do.
struct ReasonRow {
  const char* title;
  std::function<void(Disk&)> arrange;
  std::string command;
  std::string reason;
};

void PrintTo(const ReasonRow& row, std::ostream* out) { *out << row.title; }

std::vector<ReasonRow> Rows() {
  using K = FileCall;
  return {
      {"Missing", [](Disk& disk) { disk.memory.Remove("PHONES.DIR"); }, "PHONES.DIR",
       "PHONES.DIR: No such file or directory"},
      // What a kill leaves where names can neither be doubled nor traded.
      {"MissingWithItsBackup",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFile("PHONES.OLD", UnsortedDirectory());
       },
       "PHONES.DIR",
       "PHONES.DIR: No such file or directory, but PHONES.OLD exists: an interrupted run left "
       "the file under that name; rename it to PHONES.DIR to put it back"},
      {"BeingSortedByAnotherRun", [](Disk& disk) { disk.memory.LockByOtherProcess("PHONES.DIR"); },
       "PHONES.DIR",
       "PHONES.DIR is being sorted by another run of quorvelt: wait until it has ended"},
      {"SavedByAnotherProgramDuringTheSort",
       [](Disk& disk) {
         disk.files.before_call = [&disk, saved = false](const CallRecord& call) mutable {
           if (call.kind != K::kRename || saved) return;
           saved = true;
           disk.memory.AddFile("PHONES.NEW", Bytes(DIRECTORY_SIZE, 's'));
           (void)disk.memory.Rename("PHONES.NEW", "PHONES.DIR", RenameMode::kReplace);
         };
       },
       "PHONES.DIR",
       "PHONES.DIR was changed by another program during the sort: it is left as that program "
       "made it; run quorvelt again to sort it"},
      {"AccessRulesCannotBeCarriedOver",
       [](Disk& disk) {
         disk.memory.AddAttribute("PHONES.DIR", "system.posix_acl_access", "rules");
         disk.memory.RefuseAttribute("system.posix_acl_access", EPERM);
       },
       "PHONES.DIR",
       "TEMP$$$$.$$$: Operation not permitted: the access rules of PHONES.DIR could not be "
       "given to the sorted file"},
      {"MissingAsTyped", [](Disk& disk) { disk.memory.Remove("PHONES.DIR"); }, "phones.dir",
       "phones.dir: No such file or directory"},
      // However the name is made, the reason stays one line and steers no terminal.
      {"ControlBytesInTheName", [](Disk&) {}, "PHO\nNES\x1b[2J\x7f.DIR",
       "PHO?NES?[2J?.DIR: No such file or directory"},
      {"DanglingLink", [](Disk& disk) { disk.memory.AddSymlink("LINK.DIR", "data/NONE.DIR"); },
       "LINK.DIR", Shown("data/NONE.DIR: No such file or directory")},
      {"LinkLoop", [](Disk& disk) { disk.memory.AddSymlink("LOOP.DIR", "LOOP.DIR"); }, "LOOP.DIR",
       "LOOP.DIR: Too many levels of symbolic links: the symbolic links lead round in a circle"},
      {"NoDot", [](Disk& disk) { disk.memory.AddFile("PHONES", UnsortedDirectory()); }, "PHONES",
       "PHONES: the name has no '.', so there is no backup name for it"},
      {"BackupInAnotherCase", [](Disk& disk) { disk.memory.AddFile("phones.Old", Bytes(10, 'o')); },
       "PHONES.DIR",
       "phones.Old exists (a backup from an earlier run): remove or rename it to sort again"},
      {"BackupInAFolder",
       [](Disk& disk) {
         disk.memory.AddFolder("book");
         disk.memory.AddFile("book/PHONES.DIR", UnsortedDirectory());
         disk.memory.AddFile("book/PHONES.OLD", Bytes(10, 'o'));
       },
       "book\\PHONES.DIR",
       Shown("book/PHONES.OLD exists (a backup from an earlier run): remove or rename it to "
             "sort again")},
      {"AnotherFileSystem",
       [](Disk& disk) {
         disk.memory.AddFolder("/media", 2);
         disk.memory.AddFile("/media/PHONES.DIR", UnsortedDirectory());
       },
       "/media/PHONES.DIR",
       Shown("/media/PHONES.DIR is on another file system than the current folder: run "
             "quorvelt from the file's own folder")},
      {"CaseTwins",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFile("phones.dir", UnsortedDirectory());
         disk.memory.AddFile("Phones.Dir", UnsortedDirectory());
       },
       "PHONES.DIR",
       "PHONES.DIR: more than one file has this name in another letter case: give the name as "
       "it is on disk"},
      {"Folder",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFolder("PHONES.DIR");
       },
       "PHONES.DIR", "PHONES.DIR is a folder: name the directory file in it"},
      {"Fifo",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFifo("PHONES.DIR");
       },
       "PHONES.DIR", "PHONES.DIR is not a regular file (a device, FIFO or socket)"},
      {"Unreadable", [](Disk& disk) { disk.memory.ChangeMode("PHONES.DIR", 0200); }, "PHONES.DIR",
       "PHONES.DIR: Permission denied"},
      // Windows' sharing: another program has the file open and lets no one move its name.
      {"HeldByAnotherProgram", [](Disk& disk) { disk.files.FailNth(K::kOpen, 1, EWOULDBLOCK); },
       "PHONES.DIR", "PHONES.DIR is in use by another program: close it there and sort again"},
      {"HeldWhenItsNameMoves", [](Disk& disk) { disk.files.FailNth(K::kRename, 1, EWOULDBLOCK); },
       "PHONES.DIR", "PHONES.DIR is in use by another program: close it there and sort again"},
      {"SortedByAnotherRun", [](Disk& disk) { disk.memory.LockByOtherProcess("PHONES.DIR"); },
       "PHONES.DIR",
       "PHONES.DIR is being sorted by another run of quorvelt: wait until it has ended"},
      // A name no file can have (on Windows: quotes, wildcards, a separator at the end).
      {"InvalidName",
       [](Disk& disk) {
         disk.files.FailNth(K::kStatName, 1, EBADNAME);
         disk.files.FailNth(K::kStatName, 2, EBADNAME);
       },
       "PHONES?.DIR",
       "PHONES?.DIR is not a valid file name: a name holds none of \" * ? < > | and ends in no "
       "folder separator"},
      {"TheWorkFileItself",
       [](Disk& disk) { disk.memory.AddFile("TEMP$$$$.$$$", UnsortedDirectory()); }, "TEMP$$$$.$$$",
       "TEMP$$$$.$$$ is the work file itself: give it another name to sort it"},
      {"WorkFileHeldByAnotherRun",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Bytes(10, 'w'), 0600);
         disk.memory.LockByOtherProcess("TEMP$$$$.$$$");
       },
       "PHONES.DIR", "TEMP$$$$.$$$ is in use by another run of quorvelt: wait until it has ended"},
      {"DiskFull", [](Disk& disk) { disk.files.FailNth(K::kWrite, 2, ENOSPC); }, "PHONES.DIR",
       "TEMP$$$$.$$$: No space left on device: make room on the current folder's disk"},
      {"FolderCannotBeListed", [](Disk& disk) { disk.memory.ChangeMode("/home/user", 0300); },
       "PHONES.DIR",
       "the current folder: Permission denied: the folder must be readable, to look for an "
       "earlier backup"},
      {"FinalRenameFails", [](Disk& disk) { disk.files.FailNth(K::kRename, 1, EIO); }, "PHONES.DIR",
       "PHONES.DIR: Input/output error"},
      // When the handler fails too, its report names its own failure; the reason stays the
      // first error's.
      {"HandlerFailsToo",
       [](Disk& disk) {
         disk.files.FailNth(K::kSyncFolder, 1, EIO);
         disk.files.FailNth(K::kRename, 2, EROFS);
       },
       "PHONES.DIR", "the current folder: Input/output error"},
  };
}

class FailureReason : public testing::TestWithParam<ReasonRow> {};

TEST_P(FailureReason, SaysWhyInOneLine) {
  const ReasonRow& row = GetParam();
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  row.arrange(disk);
  FakeTerminal terminal;

  const RunOutcome run = RunWithKeys(disk, terminal, row.command);

  EXPECT_EQ(run.errors, "quorvelt: " + row.reason + "\n");
  EXPECT_EQ(run.allocations, 0u) << "the reason was not built in fixed storage";
}

INSTANTIATE_TEST_SUITE_P(Failures, FailureReason, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<ReasonRow>& info) {
                           return info.param.title;
                         });

}  // namespace

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "confirmed_run.h"
#include "directory_images.h"
#include "files/error_numbers.h"
#include "program_output.h"

namespace {

// What a failed run says on standard error: the file's name as found on disk, why, and what
// to do where there is something to do. The rewrite's failure table states the line for each
// of its rows; here are the names it does not make (as typed, in a folder, through links,
// with control bytes) and the failures it does not stage.
struct ReasonRow {
  const char* title;
  std::function<void(Disk&)> arrange;
  std::string command;
  std::string reason;
};

void PrintTo(const ReasonRow& row, std::ostream* out) { *out << row.title; }

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

std::string Gone(const std::string& name) {
  return name + ": No such file or directory: another program moved or removed it during the sort";
}

const std::string kRefused =
    "TEMP$$$$.$$$ could not be written (the file system refused the data; is its disk full?)";

std::vector<ReasonRow> Rows() {
  using K = FileCall;
  return {
      // What a kill leaves where names can neither be doubled nor traded.
      {"MissingWithItsBackup",
       [](Disk& disk) {
         disk.memory.Remove("PHONES.DIR");
         disk.memory.AddFile("PHONES.OLD", UnsortedDirectory());
       },
       "PHONES.DIR",
       "PHONES.DIR: No such file or directory, but PHONES.OLD exists: an interrupted run left "
       "the file under that name; rename it to PHONES.DIR to put it back"},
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
      {"BackupInAFolder",
       [](Disk& disk) {
         disk.memory.AddFolder("book");
         disk.memory.AddFile("book/PHONES.DIR", UnsortedDirectory());
         disk.memory.AddFile("book/PHONES.OLD", Bytes(10, 'o'));
       },
       "book\\PHONES.DIR",
       Shown("book/PHONES.OLD exists (a backup from an earlier run): remove or rename it to "
             "sort again")},
      // Windows' sharing: another program has the file open and lets no one move its name.
      {"HeldByAnotherProgram", [](Disk& disk) { disk.files.FailNth(K::kOpen, 1, EWOULDBLOCK); },
       "PHONES.DIR", "PHONES.DIR is in use by another program: close it there and sort again"},
      // A range of it locked by another program (Windows' byte-range locks) when it is read.
      {"RangeLockedWhenRead", [](Disk& disk) { disk.files.FailNth(K::kRead, 1, EWOULDBLOCK); },
       "PHONES.DIR", "PHONES.DIR is in use by another program: close it there and sort again"},
      {"HeldWhenItsNameMoves", [](Disk& disk) { disk.files.FailNth(K::kRename, 1, EWOULDBLOCK); },
       "PHONES.DIR", "PHONES.DIR is in use by another program: close it there and sort again"},
      // A left-over that another program holds so (Windows' sharing), and a name that
      // keeps being taken again: neither is said to be a run's.
      {"LeftOverHeldByAnotherProgram",
       [](Disk& disk) {
         disk.memory.AddFile("TEMP$$$$.$$$", Bytes(10, 'l'));
         disk.files.FailNth(K::kOpen, 3, EWOULDBLOCK);
       },
       "PHONES.DIR", "TEMP$$$$.$$$ is in use by another program: close it there and sort again"},
      {"WorkFileNameKeepsBeingTaken",
       [](Disk& disk) {
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kOpen && call.path == "TEMP$$$$.$$$" &&
               !disk.memory.Find(Home("TEMP$$$$.$$$"))) {
             disk.memory.AddFile("TEMP$$$$.$$$", Bytes(10, 'l'));
           }
         };
       },
       "PHONES.DIR",
       "TEMP$$$$.$$$ kept being taken by another run of quorvelt or another program: wait until "
       "it has ended and sort again"},
      // The lock is taken, but the name it was opened by can no longer be looked at: the
      // reason is the look's, not the lock's.
      // The third look: the name's own (which also serves the open), the work file's, then the
      // name's again once the file is locked.
      {"NameUnreadableOnceLocked", [](Disk& disk) { disk.files.FailNth(K::kStatName, 3, EACCES); },
       "PHONES.DIR", "PHONES.DIR: Permission denied"},
      // Another run takes each fresh work file for a left-over and removes it before this run
      // holds its lock.
      {"FreshWorkFileKeepsBeingRemovedBeforeItsLock",
       [](Disk& disk) {
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kLock && call.path == "TEMP$$$$.$$$") {
             disk.memory.Remove("TEMP$$$$.$$$");
           }
         };
       },
       "PHONES.DIR",
       "TEMP$$$$.$$$ kept being taken by another run of quorvelt or another program: wait until "
       "it has ended and sort again"},
      // A name no file can have (on Windows: quotes, wildcards, a separator at the end).
      {"InvalidName",
       [](Disk& disk) {
         disk.files.FailNth(K::kStatName, 1, EBADNAME);
         disk.files.FailNth(K::kStatName, 2, EBADNAME);
       },
       "PHONES?.DIR",
       "PHONES?.DIR is not a valid file name: a name holds none of \" * ? < > | and ends in no "
       "folder separator"},
      // Another program takes a name away during the sort: the reason names the file that
      // went, whichever step found it gone.
      {"RemovedBeforeItsBackupName",
       [](Disk& disk) {
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kLinkHandle) disk.memory.Remove("PHONES.DIR");
         };
       },
       "PHONES.DIR", Gone("PHONES.DIR")},
      {"MovedAwayWhereNamesCannotBeDoubled",
       [](Disk& disk) {
         disk.memory.SetDevice(1, {false, false, false});
         disk.files.before_call = [&disk, moved = false](const CallRecord& call) mutable {
           if (call.kind != K::kRename || moved) return;
           moved = true;
           (void)disk.memory.Rename("PHONES.DIR", "ELSEWHERE.DIR", RenameMode::kReplace);
         };
       },
       "PHONES.DIR", Gone("PHONES.DIR")},
      {"WorkFileRemovedBeforeTheSwap",
       [](Disk& disk) {
         disk.files.before_call = [&disk](const CallRecord& call) {
           if (call.kind == K::kLinkHandle) disk.memory.Remove("TEMP$$$$.$$$");
         };
       },
       "PHONES.DIR", Gone("TEMP$$$$.$$$")},
      // The data written is the program's own: a file system that answers EFAULT refused it
      // (an NFS client has been seen to, for a full disk on the server); "Bad address" would
      // mislead, and a full disk is only asked about.
      {"WriteRefusedByTheFileSystem", [](Disk& disk) { disk.files.FailNth(K::kWrite, 1, EFAULT); },
       "PHONES.DIR", kRefused},
      {"FlushRefusedByTheFileSystem", [](Disk& disk) { disk.files.FailNth(K::kSync, 1, EFAULT); },
       "PHONES.DIR", kRefused},
      // Longer than any name the system takes: named as typed, its start and its end around
      // the mark, the cut never inside a character.
      {"LongerThanAnyName", [](Disk&) {}, std::string(2500, 'a') + std::string(2496, 'z') + ".DIR",
       std::string(2045, 'a') + "[...]" + std::string(2041, 'z') + ".DIR: File name too long"},
      {"LongerThanAnyNameInTwoByteCharacters", [](Disk&) {}, Repeated("\xc3\xa9", 2500),
       Repeated("\xc3\xa9", 1022) + "[...]" + Repeated("\xc3\xa9", 1022) + ": File name too long"},
      {"TheWorkFileItself",
       [](Disk& disk) { disk.memory.AddFile("TEMP$$$$.$$$", UnsortedDirectory()); }, "TEMP$$$$.$$$",
       "TEMP$$$$.$$$ is the work file itself: give it another name to sort it"},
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

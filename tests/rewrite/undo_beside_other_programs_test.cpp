// The undo of a rewrite, and the last steps before it, meet another program that saves the
// file or takes the backup name at the worst moment: no version of the user's is lost.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "confirmed_run.h"
#include "directory_images.h"
#include "held_versions.h"
#include "program_output.h"

namespace {

const MemoryFileSystem::Device kLinksAndExchange{true, true, true};

std::string Trace(const Disk& disk) {
  std::string s;
  for (const CallRecord& c : disk.files.Calls()) s += "\n  " + c.Describe();
  return s;
}

// A save lands after the swap, then flushing the folder fails: the undo takes back only this
// run's sorted file, and the save stays.
TEST(UndoBesideOtherPrograms, KeepsASaveMadeAfterTheSwap) {
  Disk disk;
  disk.memory.SetDevice(1, kLinksAndExchange);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  disk.files.before_call = [&](const CallRecord& call) {
    if (call.kind != FileCall::kSyncFolder) return;
    disk.memory.AddFile("PHONES.NEW", Versions::Saved(UnsortedDirectory()));
    ASSERT_EQ(disk.memory.Rename("PHONES.NEW", "PHONES.DIR", RenameMode::kReplace), 0);
  };
  disk.files.FailNth(FileCall::kSyncFolder, 1, EIO);
  FakeTerminal terminal;
  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
  SCOPED_TRACE(Trace(disk));
  EXPECT_EQ(run.shown.substr(0, kErrorLine.size()), kErrorLine) << run.shown;
  EXPECT_EQ(Held(disk, "PHONES.DIR"), "saved") << "the newer save is gone";
}

// A killed run left the backup as a second name of the file; while this run sorts, another
// program puts a file of its own under the backup name (or removes it). The old file's other
// name is removed only while the backup still reaches it: else the trade is undone.
TEST(UndoBesideOtherPrograms, KeepsTheOldDataWhenTheBackupIsTakenAway) {
  for (const bool remove : {false, true}) {
    Disk disk;
    disk.memory.SetDevice(1, kLinksAndExchange);
    disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
    disk.memory.AddHardLink("PHONES.OLD", "PHONES.DIR");
    bool acted = false;
    disk.files.before_call = [&](const CallRecord& call) {
      if (acted || call.kind != FileCall::kRename) return;
      acted = true;
      if (remove) {
        disk.memory.Remove("PHONES.OLD");
      } else {
        disk.memory.AddFile("OTHER.TMP", Bytes(DIRECTORY_SIZE, 0x5A));
        ASSERT_EQ(disk.memory.Rename("OTHER.TMP", "PHONES.OLD", RenameMode::kReplace), 0);
      }
    };
    FakeTerminal terminal;
    const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
    SCOPED_TRACE(Trace(disk));
    SCOPED_TRACE(remove ? "backup removed" : "backup replaced");
    const bool old_kept = Held(disk, "PHONES.DIR") == "old" || Held(disk, "PHONES.OLD") == "old";
    EXPECT_TRUE(old_kept) << "shown: " << run.shown << " name: " << Held(disk, "PHONES.DIR")
                          << " backup: " << Held(disk, "PHONES.OLD");
  }
}

// The swap fails after the backup link is made, and the undo's look at the backup fails too:
// the line that says the file is as it was is never written with a backup name left over.
TEST(UndoBesideOtherPrograms, AFailedLookNeverPassesForAnUndo) {
  // Find the calls of a run whose trade fails.
  int undo_look = 0;
  {
    Disk disk;
    disk.memory.SetDevice(1, kLinksAndExchange);
    disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
    disk.files.FailNth(FileCall::kRename, 1, EIO);
    FakeTerminal terminal;
    RunWithKeys(disk, terminal, "PHONES.DIR");
    const auto& calls = disk.files.Calls();
    bool past = false;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].kind == FileCall::kRename) past = true;
      if (past && calls[i].kind == FileCall::kStatName) {
        undo_look = static_cast<int>(i) + 1;
        break;
      }
    }
  }
  ASSERT_GT(undo_look, 0);
  Disk disk;
  disk.memory.SetDevice(1, kLinksAndExchange);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  disk.files.FailNth(FileCall::kRename, 1, EIO);
  disk.files.FailCallNumber(undo_look, EIO);
  FakeTerminal terminal;
  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
  SCOPED_TRACE(Trace(disk));
  if (run.shown.starts_with(kErrorLine) &&
      run.shown.find(" in line No line number") == std::string::npos) {
    EXPECT_EQ(Held(disk, "PHONES.OLD"), "none") << "the line said the file is as it was";
  } else {
    // The fatal report: the name still holds the old data, the backup only the old data.
    EXPECT_EQ(Held(disk, "PHONES.DIR"), "old") << run.shown;
    EXPECT_NE(run.shown.find(" in line No line number"), std::string::npos) << run.shown;
  }
}

// Where the name of an open file cannot be replaced, the sorted file that has taken the name
// is let go of before the undo renames the backup over it.
TEST(UndoBesideOtherPrograms, PutsTheOldFileBackWhereNamesOfOpenFilesStay) {
  Disk disk;
  disk.memory.SetDevice(1, {true, false, true, false, false});
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  disk.files.FailNth(FileCall::kSyncFolder, 1, EIO);
  FakeTerminal terminal;
  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
  SCOPED_TRACE(Trace(disk));
  EXPECT_EQ(run.shown.substr(0, kErrorLine.size()), kErrorLine) << run.shown;
  EXPECT_EQ(Held(disk, "PHONES.DIR"), "old");
  EXPECT_EQ(Held(disk, "PHONES.OLD"), "none");
}

// The look right after the trade fails, and a save came just after it: the undo does not trade
// back, so the save is never handed to the work file's name, where the next run would remove
// it as a left-over.
TEST(UndoBesideOtherPrograms, NeverHandsASaveToTheWorkFilesName) {
  Disk disk;
  disk.memory.SetDevice(1, kLinksAndExchange);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  int seen = 0, look_after_trade = 0;
  disk.files.before_call = [&](const CallRecord& call) {
    ++seen;
    if (call.kind == FileCall::kRename && call.to.ends_with("(exchange)") && !look_after_trade) {
      look_after_trade = seen + 1;
      disk.files.FailCallNumber(look_after_trade, EIO);
    }
    if (seen == look_after_trade) {
      disk.memory.AddFile("PHONES.NEW", Versions::Saved(UnsortedDirectory()));
      ASSERT_EQ(disk.memory.Rename("PHONES.NEW", "PHONES.DIR", RenameMode::kReplace), 0);
    }
  };
  FakeTerminal terminal;
  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
  SCOPED_TRACE(Trace(disk));
  EXPECT_EQ(run.shown.substr(0, kErrorLine.size()), kErrorLine) << run.shown;
  EXPECT_EQ(Held(disk, "PHONES.DIR"), "saved") << "work file holds " << Held(disk, "TEMP$$$$.$$$");

  Disk next;
  next.memory = disk.memory;
  FakeTerminal next_terminal;
  const RunOutcome again = RunWithKeys(next, next_terminal, "PHONES.DIR");
  bool anywhere = false;
  for (const auto& [path, file] : next.memory.Snapshot())
    anywhere |= file.bytes == Versions::Saved(UnsortedDirectory());
  EXPECT_TRUE(anywhere) << "the save is gone after the next run: " << again.shown;
}

}  // namespace

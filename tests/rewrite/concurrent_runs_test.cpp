// Two runs on one file, and other programs saving it or taking the work file's name, meet at
// every call a run makes. No version of the user's file may be lost, and no run may say it
// sorted what it did not.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "allocation_counter.h"
#include "confirmed_run.h"
#include "directory_images.h"
#include "held_versions.h"
#include "program_output.h"

namespace {

constexpr const char* kWork = "TEMP$$$$.$$$";

struct DeviceKind {
  const char* title;
  MemoryFileSystem::Device device;
};

// With hard links and trading names, with trading alone, with plain renames alone; as on
// Windows (no name through a handle, no trading), where the name of an open file can be
// replaced (Windows 10 on NTFS) and where not (older systems, Wine).
const DeviceKind kDevices[] = {{"links and exchange", {true, true, true}},
                               {"links, no exchange", {true, false, true}},
                               {"exchange, no links", {false, true, true}},
                               {"plain renames", {false, false, false}},
                               {"as on Windows 10", {true, false, true, false}},
                               {"as on Wine", {true, false, true, false, false}}};

void Arrange(Disk& disk, const DeviceKind& kind) {
  disk.memory.SetDevice(1, kind.device);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
}

// Makes a run stop before its call number `at` while `meanwhile` acts on the same disk. Its
// own allocations are counted around the pause, which the other actor may spend as it likes.
class HeldRun {
 public:
  HeldRun(Disk& disk, int at, std::function<void()> meanwhile) {
    disk.files.before_call = [this, at, meanwhile = std::move(meanwhile)](const CallRecord&) {
      if (++seen_ != at) return;
      acted_ = true;
      const bool counting = allocation_count::Running();
      if (counting) counted_before_ = allocation_count::Stop();
      meanwhile();
      if (counting) allocation_count::Start();
    };
  }
  // False once `at` lies past the run's last call: the sweep is through.
  bool acted() const { return acted_; }
  std::size_t counted_before() const { return counted_before_; }

 private:
  int seen_ = 0;
  bool acted_ = false;
  std::size_t counted_before_ = 0;
};

std::string Where(const DeviceKind& kind, int at, const Disk& disk) {
  std::string where = std::string(kind.title) + ", before call " + std::to_string(at) + " of:";
  for (const CallRecord& call : disk.files.Calls()) where += "\n  " + call.Describe();
  return where;
}

// What another program does in some instants cannot be told from what it does in the next.
// A save: in a plain rename of the work file, and the look at the name just before it. A file
// of its own under the work file's name: also in the trade of the two names, and the looks
// right after it (a save just before the trade or just after it is what the run takes it
// for). Each such instant is a call or two wide.
bool InAGap(const std::vector<CallRecord>& calls, int at, bool own_file) {
  const auto renames = [](const CallRecord& c) {
    return c.kind == FileCall::kRename && c.error == 0;
  };
  const auto trades = [](const CallRecord& c) { return c.to.ends_with("(exchange)"); };
  const auto moves_work = [&](std::size_t index) {
    return index < calls.size() && renames(calls[index]) &&
           (calls[index].path == kWork || trades(calls[index])) &&
           (own_file || !trades(calls[index]));
  };
  const std::size_t index = static_cast<std::size_t>(at - 1);
  // The move, or the look at a name just before it.
  if (moves_work(index)) return true;
  if (calls[index].kind == FileCall::kStatName && moves_work(index + 1)) return true;
  if (!own_file) return false;
  for (int before = at - 1; before >= 1; --before) {
    const CallRecord& earlier = calls[static_cast<std::size_t>(before - 1)];
    if (earlier.kind == FileCall::kStatName) continue;
    return renames(earlier) && trades(earlier) && earlier.to.starts_with("PHONES.DIR");
  }
  return false;
}

int FirstWriteOfTheWorkFile(const std::vector<CallRecord>& calls) {
  for (std::size_t at = 0; at < calls.size(); ++at) {
    if (calls[at].kind == FileCall::kWrite && calls[at].path == kWork) {
      return static_cast<int>(at) + 1;
    }
  }
  return static_cast<int>(calls.size()) + 1;
}

// Run A is held at each of its calls in turn while run B goes from start to end on the same
// file; then A goes on. The runs are alike, so this covers B held as well.
TEST(TwoRuns, OneHeldAtAnyCallWhileTheOtherRunsWholeKeepTheOldData) {
  for (const DeviceKind& kind : kDevices) {
    for (int at = 1;; ++at) {
      Disk disk;
      Arrange(disk, kind);
      FaultInjector second_seam(disk.memory);
      FakeTerminal first_terminal, second_terminal;
      RunOutcome second;
      const HeldRun held(disk, at,
                         [&] { second = RunWithKeys(second_seam, second_terminal, "PHONES.DIR"); });
      const RunOutcome first = RunWithKeys(disk, first_terminal, "PHONES.DIR");
      if (!held.acted()) break;
      SCOPED_TRACE(Where(kind, at, disk));

      EXPECT_EQ(first.status, 0);
      EXPECT_EQ(second.status, 0);
      EXPECT_EQ(first.allocations + held.counted_before(), 0u);
      EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
      ExpectReasonInPlace(first, first_terminal);
      ExpectReasonInPlace(second, second_terminal);
      // Exactly one sorts; the other finds the file taken or already backed up, and says so.
      EXPECT_EQ((first.shown == kCompletion) + (second.shown == kCompletion), 1)
          << "first: " << first.shown << "second: " << second.shown;
      EXPECT_EQ(Held(disk, "PHONES.DIR"), "sorted old");
      EXPECT_EQ(Held(disk, "PHONES.OLD"), "old");
      EXPECT_EQ(Held(disk, kWork), "none");
    }
  }
}

// Another program saves the file the safe way (a new file renamed over the name) just before
// any one call of a run. Its save ends under the name, or sorted there with itself as the
// backup when the run read the save; a backup only ever holds a version the user had.
TEST(AnotherProgram, SavingTheFileAtAnyCallOfARunLosesNoVersion) {
  const Versions versions;
  for (const DeviceKind& kind : kDevices) {
    for (int at = 1;; ++at) {
      Disk disk;
      Arrange(disk, kind);
      bool saved = false;
      const HeldRun held(disk, at, [&] {
        disk.memory.AddFile("PHONES.NEW", versions.saved);
        const int renamed = disk.memory.Rename("PHONES.NEW", "PHONES.DIR", RenameMode::kReplace);
        // Where the run holds the file open, the system itself refuses the save.
        if (!kind.device.replaces_open_names && renamed == EBUSY) {
          disk.memory.Remove("PHONES.NEW");
          return;
        }
        ASSERT_EQ(renamed, 0);
        saved = true;
      });
      FakeTerminal terminal;
      const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
      if (!held.acted()) break;
      if (!saved) continue;
      SCOPED_TRACE(Where(kind, at, disk));

      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.allocations + held.counted_before(), 0u);
      EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
      ExpectReasonInPlace(run, terminal);
      const std::string name = Held(disk, "PHONES.DIR");
      const std::string backup = Held(disk, "PHONES.OLD");
      const std::string work = Held(disk, kWork);
      EXPECT_TRUE(backup == "none" || backup == "old" || backup == "saved") << backup;
      if (InAGap(disk.files.Calls(), at, false)) {
        // The save is under one of the names, or the sorted file replaced it.
        EXPECT_TRUE(name == "saved" || work == "saved" || backup == "saved" || name == "sorted old")
            << name;
        continue;
      }
      EXPECT_EQ(work, "none");
      if (run.shown == kCompletion && name != "saved") {
        // The run read the save itself.
        EXPECT_EQ(name, "sorted saved");
        EXPECT_EQ(backup, "saved");
      } else {
        EXPECT_EQ(name, "saved") << "the save is gone from the name";
      }
    }
  }
}

// Another program puts a file of its own under the work file's name at any one call of a run.
// That file never reaches the user's name or the backup, and the old data stays with the user.
TEST(AnotherProgram, TakingTheWorkFilesNameAtAnyCallNeverReachesTheUsersName) {
  const Versions versions;
  for (const DeviceKind& kind : kDevices) {
    for (int at = 1;; ++at) {
      Disk disk;
      Arrange(disk, kind);
      bool swapped = false;
      const HeldRun held(disk, at, [&] {
        if (!disk.memory.Find(Home(kWork))) return;
        swapped = true;
        disk.memory.Remove(kWork);
        disk.memory.AddFile(kWork, versions.foreign);
      });
      FakeTerminal terminal;
      const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
      if (!held.acted()) break;
      if (!swapped) continue;
      SCOPED_TRACE(Where(kind, at, disk));
      const CallRecord& call = disk.files.Calls()[static_cast<std::size_t>(at - 1)];

      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.allocations + held.counted_before(), 0u);
      EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
      const std::string name = Held(disk, "PHONES.DIR");
      const std::string backup = Held(disk, "PHONES.OLD");
      EXPECT_TRUE(name == "old" || backup == "old") << "the old data is gone";
      if (InAGap(disk.files.Calls(), at, true)) continue;
      EXPECT_NE(backup, "foreign");
      if (run.shown == kCompletion) {
        EXPECT_EQ(name, "sorted old");
        EXPECT_EQ(backup, "old");
      } else {
        EXPECT_EQ(name, "old");
        EXPECT_EQ(backup, "none");
      }
      // Once the work file is written, the other program's file is left alone, but where it
      // came in the instant between the look and the removal of the work file's name. Before,
      // a file nobody holds under that name is a left-over of a killed run, and goes.
      if (at > FirstWriteOfTheWorkFile(disk.files.Calls()) && call.kind != FileCall::kUnlink) {
        EXPECT_EQ(Held(disk, kWork), "foreign");
      }
    }
  }
}

}  // namespace

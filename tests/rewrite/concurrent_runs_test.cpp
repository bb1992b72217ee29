// Two runs on one file, and other programs saving it or taking the work file's name, meet at
// every call a run makes. No version of the user's file may be lost, and no run may say it
// sorted what it did not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "allocation_counter.h"
#include "confirmed_run.h"
#include "directory/dir_layout.h"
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
                               {"no links, no exchange", {false, false, true}},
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
  // The move, or the look at a name just before it; where the old file's bytes are looked at
  // last, between the two, that look too.
  if (moves_work(index)) return true;
  const auto reads_bytes = [&](std::size_t at_call) {
    return at_call < calls.size() && calls[at_call].kind == FileCall::kReadAt;
  };
  if (reads_bytes(index) && moves_work(index + 1)) return true;
  if (calls[index].kind == FileCall::kStatName &&
      moves_work(reads_bytes(index + 1) ? index + 2 : index + 1)) {
    return true;
  }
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
      // Where the name is empty for an instant, the run that finds it so is told that the
      // file is being sorted, never to put the backup back over what is about to be sorted.
      EXPECT_EQ(second.errors.find("put it back"), std::string::npos) << second.errors;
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

// Another program saves by removing the file and making it anew, and the name is empty in the
// instant the run, holding the old file's lock, looks whether the name still reaches it. The
// file under the name by the next look is the one sorted, never the one held and no longer
// named, and nothing is said of a lock.
TEST(AnotherProgram, SavingByRemoveAndCreateAroundTheLockSortsTheSave) {
  const Versions versions;
  for (const DeviceKind& kind : kDevices) {
    SCOPED_TRACE(kind.title);
    Disk disk;
    Arrange(disk, kind);
    int since_lock = 0;
    std::size_t counted_before = 0;
    disk.files.before_call = [&](const CallRecord& call) {
      if (since_lock == 0 && (call.kind != FileCall::kLock || call.path != "PHONES.DIR")) return;
      ++since_lock;
      const bool counting = allocation_count::Running();
      if (counting) counted_before += allocation_count::Stop();
      // Removed before the lock; made anew once the run has looked at the empty name.
      if (since_lock == 1) disk.memory.Remove("PHONES.DIR");
      if (since_lock == 3) disk.memory.AddFile("PHONES.DIR", versions.saved, 0640);
      if (counting) allocation_count::Start();
    };
    FakeTerminal terminal;
    const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");

    ASSERT_GE(since_lock, 3) << "the run never locked the directory file";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.allocations + counted_before, 0u);
    EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
    EXPECT_EQ(run.shown, kCompletion) << run.errors;
    EXPECT_EQ(Held(disk, "PHONES.DIR"), "sorted saved");
    EXPECT_EQ(Held(disk, "PHONES.OLD"), "saved");
    EXPECT_EQ(Held(disk, kWork), "none");
  }
}

// How another program saves into the file itself (open, truncate, write), keeping its name and
// identity: what the file holds after the save's first step and, where it takes two, after
// the second, two calls of the run later.
struct InPlaceSave {
  const char* title;
  Bytes first;
  std::optional<Bytes> then;
};

std::vector<InPlaceSave> InPlaceSaves(const Versions& versions) {
  Bytes one_entry = versions.old;
  one_entry[HEADER_SIZE + 3 * ENTRY_SIZE + 1] ^= 0x20;
  Bytes appended = versions.old;
  appended.insert(appended.end(), ENTRY_SIZE, 'x');
  return {{"the whole file", versions.saved, {}},
          {"one entry", one_entry, {}},
          {"a truncation", {}, {}},
          {"a truncation, written a moment later", {}, versions.saved},
          {"an append", appended, {}}};
}

// What a name holds, in the versions a save into the file can leave.
std::string Label(const Disk& disk, const std::string& name, const Bytes& latest) {
  static const Versions versions;
  const std::optional<MemoryFile> file = disk.memory.Find(Home(name));
  if (!file) return "none";
  if (file->bytes == latest) return "latest";
  if (file->bytes == SortedDirectory(latest)) return "sorted latest";
  if (file->bytes == versions.old) return "old";
  if (file->bytes == SortedDirectory(versions.old)) return "sorted old";
  return "other, " + std::to_string(file->bytes.size()) + " bytes";
}

// Another program saves into the file itself before any one call of a run. The save stays
// under the name, or the run read it and the name holds its sorted form with the save as the
// backup; "Sort complete!" only then. Never a mix, never zeros for a file that had entries.
// What is written after the run's last look at the file cannot be seen: those saves are only
// kept, under the name or the backup, where the old file keeps one of them.
TEST(AnotherProgram, SavingIntoTheFileAtAnyCallIsNeverOvertaken) {
  const Versions versions;
  for (const InPlaceSave& save : InPlaceSaves(versions)) {
    for (const DeviceKind& kind : kDevices) {
      for (int at = 1;; ++at) {
        Disk disk;
        Arrange(disk, kind);
        const FileIdentity old_file = disk.memory.Find(Home("PHONES.DIR"))->identity;
        int seen = 0;
        bool second = false;
        // Whether the last write went into the old file, rather than into the sorted one that
        // had taken the name by then: a save made after the sort, as good as one made later.
        bool into_old = true;
        std::optional<FileIdentity> written;
        std::size_t counted_before = 0;
        disk.files.before_call = [&](const CallRecord&) {
          ++seen;
          if (seen != at && (seen != at + 2 || !save.then)) return;
          const bool counting = allocation_count::Running();
          if (counting) counted_before += allocation_count::Stop();
          if (seen == at) {
            const std::optional<MemoryFile> named = disk.memory.Find(Home("PHONES.DIR"));
            into_old = named && named->identity == old_file;
            // Where the name is free that instant, the save makes the file anew.
            if (!named) disk.memory.AddFile("PHONES.DIR", {});
            written = disk.memory.WriteInPlace("PHONES.DIR", save.first);
          } else if (written) {
            // Through the handle the save opened: into the same file.
            disk.memory.WriteInPlace(*written, *save.then);
            second = true;
          }
          if (counting) allocation_count::Start();
        };
        FakeTerminal terminal;
        const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
        if (seen < at) break;
        SCOPED_TRACE(testing::Message() << save.title << ", " << Where(kind, at, disk));

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.allocations + counted_before, 0u);
        EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
        ExpectReasonInPlace(run, terminal);
        EXPECT_FALSE(disk.memory.Find(Home(kWork)).has_value());
        const Bytes latest = second ? *save.then : save.first;
        const std::string name = Label(disk, "PHONES.DIR", latest);
        const std::string backup = Label(disk, "PHONES.OLD", latest);
        const auto& calls = disk.files.Calls();
        if (!into_old) {
          EXPECT_EQ(name, "latest");
          EXPECT_EQ(backup, "old");
          continue;
        }
        const auto from_the_save = calls.begin() + (at - 1);
        // A save made after the run read the file and before its work file was flushed moves
        // no name at all: a kill then cannot leave the sorted old data under the name and the
        // save under the backup.
        const auto read_last = std::find_if(calls.rbegin(), calls.rend(), [](const CallRecord& c) {
          return c.kind == FileCall::kRead && c.path == "PHONES.DIR";
        });
        const auto work_flushed = std::ranges::find_if(calls, [](const CallRecord& c) {
          return c.kind == FileCall::kSync && c.path == kWork;
        });
        if (calls.rend() - read_last < at && from_the_save <= work_flushed) {
          EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const CallRecord& c) {
            return c.kind == FileCall::kRename && c.error == 0 &&
                   (c.path == "PHONES.DIR" || c.to.starts_with("PHONES.DIR"));
          })) << "the name moved though the save came before the final step";
        }
        const MemoryFileSystem::Device& device = kind.device;
        const bool copied = !device.hard_links && !device.exchange && device.replaces_open_names;
        if (copied && from_the_save->kind == FileCall::kRename && from_the_save->path == kWork &&
            from_the_save->to == "PHONES.DIR") {
          // The one call past the last look where the old file still has the name: the save
          // goes with it, is seen afterwards, and is copied out under the name, as if kept.
          EXPECT_EQ(run.shown, kErrorLine);
          EXPECT_EQ(name, "latest");
          EXPECT_EQ(backup, "none");
          continue;
        }
        // Past the run's last look, where only handles are closed: the old file, which the save
        // went into, is the backup where the old file keeps a name; where the backup had to be
        // a copy, it has none.
        if (std::all_of(from_the_save, calls.end(),
                        [](const CallRecord& c) { return c.kind == FileCall::kClose; })) {
          EXPECT_EQ(run.shown, kCompletion);
          EXPECT_EQ(backup, copied ? "old" : "latest");
          continue;
        }
        if (run.shown == kCompletion) {
          EXPECT_EQ(backup, "latest") << "sorted, but not the latest version";
          EXPECT_EQ(name, "sorted latest");
        } else {
          EXPECT_EQ(name, "latest") << "the save is gone from the name";
          EXPECT_NE(backup, "latest") << "the save is under the backup";
        }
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
      // Even in a gap, the backup name only ever holds a version of the user's.
      EXPECT_NE(backup, "foreign");
      if (InAGap(disk.files.Calls(), at, true)) continue;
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

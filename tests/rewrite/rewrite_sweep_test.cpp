#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "confirmed_run.h"
#include "directory_images.h"
#include "program_output.h"
#include "promise_check.h"

namespace {

// The file systems a confirmed run meets: with hard links, with only the exchanging rename,
// with plain renames alone; and Windows' NTFS, with hard links by name only and no exchange,
// where the name of an open file can be replaced (Windows 10) or not (older systems, Wine).
const MemoryFileSystem::Device kDevices[] = {
    {true, true, true},    {false, true, true},        {false, false, true},
    {false, false, false}, {true, false, true, false}, {true, false, true, false, false}};

void Arrange(Disk& disk, const MemoryFileSystem::Device& device) {
  disk.memory.SetDevice(1, device);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0640);
  disk.memory.AddAttribute("PHONES.DIR", "user.note", "kept");
  disk.memory.AddFile("OTHER.TXT", Bytes(40, 'o'));
}

// How many seam calls a confirmed run makes on such a file system.
int CallsOfACleanRun(const MemoryFileSystem::Device& device) {
  Disk disk;
  Arrange(disk, device);
  FakeTerminal terminal;
  const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR");
  EXPECT_EQ(run.shown, kCompletion);
  return static_cast<int>(disk.files.Calls().size());
}

const Promise Kept(DirectoryAfter directory, WorkAfter work) {
  return {Home("PHONES.DIR"), Home("PHONES.OLD"), directory, work};
}

// Each call of a confirmed run fails in turn, with each kind of error the system gives: the
// run ends sorted, or with the line and the file as it was, or with the fatal report and the
// name still holding complete data; never with anything allocated after the answer, a file
// left open or another status.
TEST(RewriteSweep, AFailureAtAnyCallKeepsThePromise) {
  const int errors[] = {EIO, ENOSPC, EACCES, EPERM, ENOENT, EEXIST, EINVAL, EXDEV};
  for (const MemoryFileSystem::Device& device : kDevices) {
    const int calls = CallsOfACleanRun(device);
    for (int call = 1; call <= calls; ++call) {
      for (const int error : errors) {
        Disk disk;
        Arrange(disk, device);
        disk.files.FailCallNumber(call, error);
        const auto before = disk.memory.Snapshot();
        FakeTerminal terminal;
        const RunOutcome run = RunWithKeys(disk, terminal, "PHONES.DIR", {"y", "k"});
        SCOPED_TRACE(testing::Message()
                     << "hard links " << device.hard_links << ", exchange " << device.exchange
                     << ", no-replace " << device.no_replace << "; call " << call << " ("
                     << disk.files.Calls()[static_cast<std::size_t>(call - 1)].Describe() << ")");

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.allocations, 0u);
        EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
        ExpectReasonInPlace(run, terminal);
        const bool fatal = run.shown.find(" in line No line number") != std::string::npos;
        if (run.shown == kCompletion) {
          ExpectPromiseKept(before, disk.memory.Snapshot(),
                            Kept(DirectoryAfter::kSorted, WorkAfter::kGone));
        } else if (run.shown == kErrorLine) {
          ExpectPromiseKept(before, disk.memory.Snapshot(),
                            Kept(DirectoryAfter::kUnchanged, WorkAfter::kGone));
        } else {
          EXPECT_TRUE(fatal) << run.shown;
          // The line only ever says that the file is back as it was.
          const DirectoryAfter after = run.shown.starts_with(kErrorLine)
                                           ? DirectoryAfter::kUnchanged
                                           : DirectoryAfter::kComplete;
          ExpectPromiseKept(before, disk.memory.Snapshot(), Kept(after, WorkAfter::kAny));
        }
      }
    }
  }
}

// A kill at any call: the disk as the process left it holds complete data under the name,
// and the next run either sorts or refuses with the file as it was.
TEST(RewriteSweep, AKillAtAnyCallLeavesTheNameComplete) {
  for (const MemoryFileSystem::Device& device : kDevices) {
    const int calls = CallsOfACleanRun(device);
    for (int call = 1; call <= calls; ++call) {
      Disk disk;
      Arrange(disk, device);
      const auto before = disk.memory.Snapshot();
      Tree at_death;
      disk.files.DieAtCallNumber(call, [&] {
        at_death = disk.memory.Snapshot();
        disk.memory.CloseEveryHandle();
      });
      FakeTerminal terminal;
      RunWithKeys(disk, terminal, "PHONES.DIR");
      SCOPED_TRACE(testing::Message()
                   << "hard links " << device.hard_links << ", exchange " << device.exchange
                   << "; killed at call " << call << " ("
                   << disk.files.Calls()[static_cast<std::size_t>(call - 1)].Describe() << ")");
      ASSERT_TRUE(disk.files.Dead());
      EXPECT_EQ(disk.memory.Snapshot(), at_death) << "a dead process changed the disk";
      const Bytes& original = before.at(Home("PHONES.DIR")).bytes;
      const bool second_names = device.hard_links && device.replaces_open_names;
      if (!second_names && !device.exchange && !at_death.contains(Home("PHONES.DIR"))) {
        // With nothing but plain renames, the name is empty between the two: the old file
        // is the backup and the sorted one the work file.
        EXPECT_EQ(at_death.at(Home("PHONES.OLD")), before.at(Home("PHONES.DIR")));
        EXPECT_EQ(at_death.at(Home("TEMP$$$$.$$$")).bytes, SortedDirectory(original));
        continue;
      }
      ExpectPromiseKept(before, at_death, Kept(DirectoryAfter::kComplete, WorkAfter::kAny));

      // The next run, on the disk as the kill left it, sorts or refuses; the name still holds
      // the old data or the sorted.
      Disk next;
      next.memory = disk.memory;
      FakeTerminal next_terminal;
      const RunOutcome again = RunWithKeys(next, next_terminal, "PHONES.DIR");
      EXPECT_TRUE(again.shown == kCompletion || again.shown == kErrorLine) << again.shown;
      const std::optional<MemoryFile> named = next.memory.Find("PHONES.DIR");
      ASSERT_TRUE(named.has_value());
      EXPECT_TRUE(named->bytes == original || named->bytes == SortedDirectory(original));
      // The unsorted data survives both runs, under the name or as the backup.
      const std::optional<MemoryFile> kept = next.memory.Find("PHONES.OLD");
      EXPECT_TRUE(named->bytes == original || (kept && kept->bytes == original))
          << "the unsorted data is gone";
      EXPECT_FALSE(next.memory.Find("TEMP$$$$.$$$").has_value());
    }
  }
}

}  // namespace

// Two runs on one file from two folders (quorvelt ..\PHONES.DIR in each), so that each has a
// work file of its own and only the directory file's lock makes them take turns.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "confirmed_run.h"
#include "directory_images.h"
#include "in_folder.h"
#include "program_output.h"

namespace {

struct Kind {
  const char* title;
  MemoryFileSystem::Device device;
};

const Kind kKinds[] = {{"links and exchange", {true, true, true}},
                       {"plain renames", {false, false, false}},
                       {"as on Windows 10", {true, false, true, false, true}},
                       {"names of open files stay", {true, false, true, false, false}}};

std::optional<Bytes> Held(const Disk& disk, const std::string& name) {
  const std::optional<MemoryFile> file = disk.memory.Find(name);
  if (!file) return std::nullopt;
  return file->bytes;
}

// Run A is held before each of its calls in turn while run B goes from start to end; then A
// goes on. Whatever the instant, the old data ends as the backup and its sort under the name,
// one run says it sorted, and neither leaves a work file.
TEST(TwoRunsFromTwoFolders, OneHeldAtAnyCallWhileTheOtherRunsWholeKeepTheOldData) {
  const Bytes old = UnsortedDirectory();
  for (const Kind& kind : kKinds) {
    for (int at = 1;; ++at) {
      Disk disk;
      disk.memory.SetDevice(1, kind.device);
      disk.memory.AddFolder("/home/user/a");
      disk.memory.AddFolder("/home/user/b");
      disk.memory.AddFile("PHONES.DIR", old, 0640);
      InFolder a_folder(disk.memory, "/home/user/a");
      InFolder b_folder(disk.memory, "/home/user/b");
      FaultInjector a(a_folder);
      FaultInjector b(b_folder);
      FakeTerminal a_terminal, b_terminal;
      RunOutcome second;
      int seen = 0;
      bool acted = false;
      a.before_call = [&](const CallRecord&) {
        if (++seen != at) return;
        acted = true;
        const bool counting = allocation_count::Running();
        if (counting) allocation_count::Stop();
        second = RunWithKeys(b, b_terminal, "..\\PHONES.DIR");
        if (counting) allocation_count::Start();
      };
      const RunOutcome first = RunWithKeys(a, a_terminal, "..\\PHONES.DIR");
      if (!acted) break;
      std::string where = std::string(kind.title) + ", A held before call " + std::to_string(at);
      for (const CallRecord& call : a.Calls()) where += "\n  A: " + call.Describe();
      for (const CallRecord& call : b.Calls()) where += "\n  B: " + call.Describe();
      SCOPED_TRACE(where);

      EXPECT_EQ(first.status, 0);
      EXPECT_EQ(second.status, 0);
      EXPECT_EQ((first.shown == kCompletion) + (second.shown == kCompletion), 1)
          << "first: " << first.shown << "second: " << second.shown;
      EXPECT_EQ(Held(disk, "/home/user/PHONES.OLD"), old);
      EXPECT_EQ(Held(disk, "/home/user/PHONES.DIR"), SortedDirectory(old));
      EXPECT_FALSE(Held(disk, "/home/user/a/TEMP$$$$.$$$").has_value());
      EXPECT_FALSE(Held(disk, "/home/user/b/TEMP$$$$.$$$").has_value());
    }
  }
}

}  // namespace

// The name swap's moves, in every order it has, against its table of edges.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "confirmed_run.h"
#include "directory_images.h"
#include "held_versions.h"
#include "rewrite/rewrite_directory.h"

namespace {

using State = NameSwap::State;

constexpr int kStates = static_cast<int>(State::kUndone) + 1;

class MovesSeen final : public NameSwap::Watcher {
 public:
  void Moved(State from, State to) override {
    seen.insert({from, to});
    if (!NameSwap::Allows(from, to)) {
      ADD_FAILURE() << "a move the table lacks: " << static_cast<int>(from) << " -> "
                    << static_cast<int>(to);
    }
  }

  std::set<std::pair<State, State>> seen;
};

// Each kind of file system, so that each order is taken: links and trades, trades alone,
// neither (with and without a rename that refuses to replace), a second name by name only, and
// names of open files that cannot be replaced.
const MemoryFileSystem::Device kDevices[] = {{true, true, true},
                                             {false, true, true},
                                             {false, false, true},
                                             {false, false, false},
                                             {true, false, true, false},
                                             {true, false, true, false, false},
                                             {false, true, true, false, false}};

// A rewrite as the program runs it, and the handler's undo where it fails.
void Rewrite(Disk& disk, MovesSeen& moves) {
  const auto storage = std::make_unique<RewriteStorage>();
  RewriteState state(disk.files, *storage);
  state.swap.Watch(&moves);
  if (!RewriteDirectory(state, GivenName("PHONES.DIR", "PHONES.DIR")).ok()) {
    if (state.swap.state() == State::kReplaced) state.work.CloseIfOpen();
    if (state.swap.Undo().ok()) (void)state.work.Discard();
  }
  state.work.CloseIfOpen();
  (void)state.directory.CloseIfOpen();
}

// What happens to the disk before one call of a run, besides the run; `old_file` is the file
// the run found under the name.
using Meanwhile = std::function<void(Disk&, const Versions&, const FileIdentity& old_file)>;

const std::vector<std::pair<const char*, Meanwhile>>& Happenings() {
  static const std::vector<std::pair<const char*, Meanwhile>> happenings = {
      {"a save renamed over the name",
       [](Disk& disk, const Versions& versions, const FileIdentity&) {
         disk.memory.AddFile("PHONES.NEW", versions.saved);
         if (disk.memory.Rename("PHONES.NEW", "PHONES.DIR", RenameMode::kReplace) != 0) {
           disk.memory.Remove("PHONES.NEW");
         }
       }},
      // Through a handle it holds: into the old file, whatever names it has by then.
      {"a save into the old file",
       [](Disk& disk, const Versions& versions, const FileIdentity& old_file) {
         disk.memory.WriteInPlace(old_file, versions.saved);
       }},
      {"a file of another program's under the work file's name",
       [](Disk& disk, const Versions& versions, const FileIdentity&) {
         if (!disk.memory.Find(Home("TEMP$$$$.$$$"))) return;
         disk.memory.Remove("TEMP$$$$.$$$");
         disk.memory.AddFile("TEMP$$$$.$$$", versions.foreign);
       }},
  };
  return happenings;
}

// Every order, clean, with each call failing in turn, and with another program at work before
// each call, alone and followed by a failing call: every move is an edge of the table, and
// every edge of the table is taken.
TEST(NameSwapMoves, EveryOrderTakesOnlyTheTablesEdgesAndEveryOne) {
  const Versions versions;
  MovesSeen moves;
  for (const MemoryFileSystem::Device& device : kDevices) {
    for (const bool backup_made : {false, true}) {
      const auto arrange = [&](Disk& disk) {
        disk.memory.SetDevice(1, device);
        disk.memory.AddFile("PHONES.DIR", versions.old, 0640);
        if (backup_made) disk.memory.AddHardLink("PHONES.OLD", "PHONES.DIR");
      };
      Disk clean;
      arrange(clean);
      Rewrite(clean, moves);
      const int calls = static_cast<int>(clean.files.Calls().size());
      for (int at = 1; at <= calls + 1; ++at) {
        for (const int error : {EIO, EINVAL, ENOENT}) {
          Disk disk;
          arrange(disk);
          disk.files.FailCallNumber(at, error);
          Rewrite(disk, moves);
        }
        for (const auto& [title, meanwhile] : Happenings()) {
          for (const int fails_after : {0, 1, 2, 4}) {
            SCOPED_TRACE(testing::Message() << title << " before call " << at);
            Disk disk;
            arrange(disk);
            const FileIdentity old_file = disk.memory.Find(Home("PHONES.DIR"))->identity;
            int seen = 0;
            disk.files.before_call = [&, meanwhile = meanwhile](const CallRecord&) {
              if (++seen == at) meanwhile(disk, versions, old_file);
            };
            if (fails_after > 0) disk.files.FailCallNumber(at + fails_after, EIO);
            Rewrite(disk, moves);
          }
        }
      }
    }
  }
  for (int from = 0; from < kStates; ++from) {
    for (int to = 0; to < kStates; ++to) {
      const std::pair edge{static_cast<State>(from), static_cast<State>(to)};
      if (NameSwap::Allows(edge.first, edge.second)) {
        EXPECT_TRUE(moves.seen.contains(edge)) << "no order takes " << from << " -> " << to;
      }
    }
  }
}

}  // namespace

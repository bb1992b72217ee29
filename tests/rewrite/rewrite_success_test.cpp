#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "confirmed_run.h"
#include "directory/dir_layout.h"
#include "directory_images.h"
#include "program_output.h"
#include "promise_check.h"
#include "signal_hold_check.h"

namespace {

constexpr std::string_view kWork = "TEMP$$$$.$$$";

// A confirmed run on a prepared disk; gives what was written after the question.
std::string RunConfirmed(Disk& disk, std::string_view command, FakeTerminal& terminal) {
  const RunOutcome run = RunWithKeys(disk, terminal, command);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.allocations, 0u) << "the run allocated after the answer";
  return run.shown;
}

// What makes the sorted file survive a power loss at any instant, whatever else the run does
// and in whatever order: everything of a file made under the work file's name (its data,
// access rules and owner) is given it before its flush, and that name moves only after the
// flush (where names cannot be traded the name serves twice: a copy of the old file for the
// backup, then the sorted file); no name moves before the first flush; the folder's entries
// are flushed once every name is in place, and after that only handles are closed.
void ExpectDurableOrder(const std::vector<CallRecord>& calls, const std::string& synced) {
  const std::string work(kWork);
  // The first flush of a file under this name from a call on.
  const auto flush_of = [&](const std::string& path, std::ptrdiff_t from) {
    return std::find_if(
               calls.begin() + from, calls.end(),
               [&](const CallRecord& c) { return c.kind == FileCall::kSync && c.path == path; }) -
           calls.begin();
  };
  const auto flushed = flush_of(work, 0);
  ASSERT_LT(flushed, std::ssize(calls)) << "the work file was never flushed";
  const auto last_folder_flush = std::ranges::find_if(
      calls.rbegin(), calls.rend(),
      [&](const CallRecord& c) { return c.kind == FileCall::kSyncFolder && c.path == synced; });
  ASSERT_NE(last_folder_flush, calls.rend()) << synced << " was never flushed";
  const auto folder_flushed = calls.rend() - last_folder_flush - 1;
  for (std::ptrdiff_t i = 0; i < std::ssize(calls); ++i) {
    const CallRecord& call = calls[i];
    switch (call.kind) {
      case FileCall::kWrite:
      case FileCall::kSetPermissions:
      case FileCall::kSetOwner:
      case FileCall::kSetAttribute: {
        const auto its_flush = flush_of(call.path, i);
        EXPECT_LT(its_flush, std::ssize(calls)) << call.Describe() << " after its file's flush";
        for (std::ptrdiff_t j = i; j < its_flush; ++j) {
          EXPECT_FALSE(calls[j].kind == FileCall::kRename && calls[j].path == call.path)
              << calls[j].Describe() << " before the flush that follows " << call.Describe();
        }
        break;
      }
      case FileCall::kLink:
      case FileCall::kLinkHandle:
      case FileCall::kRename:
      case FileCall::kUnlink:
        EXPECT_GT(i, flushed) << call.Describe() << " before the work file's flush";
        EXPECT_LT(i, folder_flushed) << call.Describe() << " after the folder's flush";
        break;
      default:
        if (i > folder_flushed && !call.LooksOnly()) {
          EXPECT_EQ(call.kind, FileCall::kClose) << call.Describe() << " after the folder's flush";
        }
    }
  }
}

// The moves of names a run made, in order.
std::vector<std::string> Moves(const std::vector<CallRecord>& calls) {
  std::vector<std::string> moves;
  for (const CallRecord& call : calls) {
    if (call.kind == FileCall::kLink || call.kind == FileCall::kLinkHandle ||
        call.kind == FileCall::kRename) {
      moves.push_back(call.Describe());
    }
  }
  return moves;
}

// A backup made as a copy has its name on stable storage before the name moves: a power cut
// then never leaves the sorted file named without it.
void ExpectCopyNamedBeforeTheNameMoves(const std::vector<CallRecord>& calls) {
  const auto copy_named = std::ranges::find_if(calls, [](const CallRecord& c) {
    return c.Describe() == "rename TEMP$$$$.$$$ PHONES.OLD" ||
           c.Describe() == "rename TEMP$$$$.$$$ PHONES.OLD (no replace)";
  });
  const auto replaced = std::ranges::find_if(
      calls, [](const CallRecord& c) { return c.Describe() == "rename TEMP$$$$.$$$ PHONES.DIR"; });
  if (copy_named < replaced && replaced != calls.end()) {
    EXPECT_TRUE(std::any_of(copy_named, replaced, [](const CallRecord& c) {
      return c.kind == FileCall::kSyncFolder;
    })) << "the name moved before the backup's name was flushed";
  }
}

// One confirmed run that sorts: the disk it meets, and what it shows beyond what every such
// run keeps.
struct SuccessCase {
  const char* title;
  // Makes the directory file, and what else the case needs.
  std::function<void(Disk&)> arrange;
  std::string command = "PHONES.DIR";
  // The directory file and its backup, in the tree.
  std::string directory = Home("PHONES.DIR");
  std::string backup = Home("PHONES.OLD");
  // The folder whose entries are flushed at the end.
  std::string synced = ".";
  // What else the case shows: the tree before the run, and the disk after it.
  std::function<void(const Tree&, const Disk&)> check = {};
  // Whether the calls keep the durable order throughout: a left-over's removal comes before
  // the run has made any file of its own.
  bool durable_from_the_start = true;
};

void PrintTo(const SuccessCase& row, std::ostream* out) { *out << row.title; }

// A file of the user's, with an attribute, beside a file the run has no business with.
std::function<void(Disk&)> UsersFile(std::string name, unsigned permissions,
                                     std::string folder = "") {
  return [=](Disk& disk) {
    if (!folder.empty()) disk.memory.AddFolder(folder);
    disk.memory.AddFile(name, UnsortedDirectory(), permissions);
    disk.memory.AddAttribute(name, "user.note", "kept");
    disk.memory.AddFile("NOTES.TXT", Bytes(100, 'n'));
  };
}

SuccessCase Named(const char* title, std::string on_disk, unsigned permissions, std::string command,
                  std::string backup, std::string synced, std::string folder = "") {
  const std::string absolute = on_disk.starts_with('/') ? on_disk : Home(on_disk);
  return {title, UsersFile(on_disk, permissions, folder), command, absolute,
          absolute.substr(0, absolute.rfind('/') + 1) + backup, synced,
          // The sorted file keeps the old one's attributes and owner.
          [absolute](const Tree& before, const Disk& disk) {
            const std::optional<MemoryFile> sorted = disk.memory.Find(absolute);
            ASSERT_TRUE(sorted.has_value());
            EXPECT_EQ(sorted->attributes, before.at(absolute).attributes);
            EXPECT_EQ(sorted->owner, before.at(absolute).owner);
            EXPECT_EQ(sorted->group, before.at(absolute).group);
          }};
}

// Where no second name can be had, the sorted file takes the backup name and then trades
// names with the old one; where names cannot be traded either, the old order. The end is the
// same.
SuccessCase On(const char* title, MemoryFileSystem::Device device, std::vector<std::string> moves) {
  SuccessCase row{title, [device](Disk& disk) {
                    disk.memory.SetDevice(1, device);
                    disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
                  }};
  row.check = [moves](const Tree&, const Disk& disk) {
    EXPECT_EQ(Moves(disk.files.Calls()), moves);
  };
  return row;
}

// The directory file may be shorter or longer than a full one; the new file is always a full
// one, what the old one lacked read as zero bytes, and the backup is the old file as it was.
SuccessCase OfLength(const char* title, std::size_t length) {
  return {title,
          [length](Disk& disk) { disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(length)); },
          "PHONES.DIR",
          Home("PHONES.DIR"),
          Home("PHONES.OLD"),
          ".",
          [](const Tree&, const Disk& disk) {
            const std::optional<MemoryFile> sorted = disk.memory.Find("PHONES.DIR");
            ASSERT_TRUE(sorted.has_value());
            EXPECT_EQ(sorted->bytes.size(), DIRECTORY_SIZE);
          }};
}

std::vector<SuccessCase> SuccessCases() {
  std::vector<SuccessCase> rows = {
      Named("Plain", "PHONES.DIR", 0644, "PHONES.DIR", "PHONES.OLD", "."),
      Named("PrivateStaysPrivate", "PHONES.DIR", 0600, "PHONES.DIR", "PHONES.OLD", "."),
      Named("ReadOnlyBecomesWritable", "PHONES.DIR", 0444, "PHONES.DIR", "PHONES.OLD", "."),
      Named("OwnerReadOnly", "PHONES.DIR", 0400, "PHONES.DIR", "PHONES.OLD", "."),
      Named("LowerCaseOnDisk", "phones.dir", 0644, "PHONES.DIR", "phones.OLD", "."),
      Named("ParentFolder", "/home/MYLIST.DIR", 0644, "..\\MYLIST.DIR", "MYLIST.OLD", ".."),
      Named("DotInFolderName", "/home/user/V1.2/MYLIST.DIR", 0640, "V1.2\\MYLIST.DIR", "MYLIST.OLD",
            "V1.2", "V1.2"),
      On("NoHardLinks", {false, true, true},
         {"link-handle PHONES.DIR PHONES.OLD failed 1",
          "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
          "rename PHONES.OLD PHONES.DIR (exchange)"}),
      On("NoHardLinksNoExchange", {false, false, true},
         {"link-handle PHONES.DIR PHONES.OLD failed 1",
          "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
          "rename PHONES.OLD PHONES.DIR (exchange) failed 22",
          "rename PHONES.OLD TEMP$$$$.$$$ (no replace)",
          // The backup is a copy that takes its name whole; the name never goes empty.
          "rename TEMP$$$$.$$$ PHONES.OLD (no replace)", "rename TEMP$$$$.$$$ PHONES.DIR"}),
      On("NothingButPlainRenames", {false, false, false},
         {"link-handle PHONES.DIR PHONES.OLD failed 1",
          "rename TEMP$$$$.$$$ PHONES.OLD (no replace) failed 22",
          "rename TEMP$$$$.$$$ PHONES.OLD (no replace) failed 22", "rename TEMP$$$$.$$$ PHONES.OLD",
          "rename TEMP$$$$.$$$ PHONES.DIR"}),
      // Windows 10 on NTFS: a second name by name only, and a rename replaces the name of the
      // old file held open.
      On("AsOnWindows10", {true, false, true, false},
         {"link-handle PHONES.DIR PHONES.OLD failed " + std::to_string(ENOSYS),
          "link PHONES.DIR PHONES.OLD", "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 22",
          "rename TEMP$$$$.$$$ PHONES.DIR"}),
      // Where the name of an open file cannot be replaced (older Windows, Wine), a second name
      // would fix the name to the old file, held open for its lock.
      On("OpenFilesKeepTheirNames", {true, false, true, false, false},
         {"rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
          "rename PHONES.OLD PHONES.DIR (exchange) failed 22",
          "rename PHONES.OLD TEMP$$$$.$$$ (no replace)",
          "rename PHONES.DIR PHONES.OLD (no replace)",
          "rename TEMP$$$$.$$$ PHONES.DIR (no replace)"}),
      // Elsewhere the backup is the file that was read, named through its handle, and the
      // names are then traded.
      On("Ordinary", {},
         {"link-handle PHONES.DIR PHONES.OLD", "rename TEMP$$$$.$$$ PHONES.DIR (exchange)"}),
      OfLength("Empty", 0),
      OfLength("Length100", 100),
      OfLength("Length990", 990),
      OfLength("OneByteShort", DIRECTORY_SIZE - 1),
      OfLength("Length20000", 20000),
      {"ShortFileGetsTheMissingEntriesFirstAsZeroBytes",
       [](Disk& disk) {
         disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
       },
       "PHONES.DIR", Home("PHONES.DIR"), Home("PHONES.OLD"), ".",
       [](const Tree&, const Disk& disk) {
         const Bytes result = disk.memory.Find("PHONES.DIR")->bytes;
         ASSERT_EQ(result.size(), DIRECTORY_SIZE);
         const auto zero_entries = result.begin() + HEADER_SIZE;
         EXPECT_TRUE(std::all_of(zero_entries, zero_entries + 190 * ENTRY_SIZE,
                                 [](std::uint8_t byte) { return byte == 0; }));
         EXPECT_EQ(disk.memory.Find("PHONES.OLD")->bytes,
                   UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
       }},
      // Another user's file, sorted by its group's member: the new file cannot be given to its
      // owner, but it keeps the group, so that the group's members can still reach it.
      {"AnotherUsersFileKeepsItsGroup",
       [](Disk& disk) {
         disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0664);
         disk.memory.ChangeOwner("PHONES.DIR", 2000, 100);
       },
       "PHONES.DIR", Home("PHONES.DIR"), Home("PHONES.OLD"), ".",
       [](const Tree&, const Disk& disk) {
         const std::optional<MemoryFile> sorted = disk.memory.Find("PHONES.DIR");
         ASSERT_TRUE(sorted.has_value());
         EXPECT_EQ(sorted->owner, MemoryFile::kUser);
         EXPECT_EQ(sorted->group, 100u);
         EXPECT_EQ(sorted->permissions, 0664u);
       }},
      // A work file left over from an earlier run that nobody holds gives way to a fresh one.
      {"LeftOverWorkFileGivesWay",
       [](Disk& disk) {
         disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
         disk.memory.AddFile(std::string(kWork), Bytes(20000, 0xEE), 0600);
       },
       "PHONES.DIR", Home("PHONES.DIR"), Home("PHONES.OLD"), ".",
       [](const Tree&, const Disk& disk) {
         EXPECT_EQ(disk.memory.Find("PHONES.DIR")->bytes.size(), DIRECTORY_SIZE);
       },
       false},
  };
  return rows;
}

class ConfirmedRun : public testing::TestWithParam<SuccessCase> {};

// The sorted file under the name, with the old file's permission bits (and owner-write); the
// old file itself as the backup, beside it; nothing else changed, nothing left open; the
// sorted file flushed before any name moves; and what the case shows besides.
TEST_P(ConfirmedRun, SortsWithBackupKeepingWhatTheFileHad) {
  const SuccessCase& row = GetParam();
  Disk disk;
  row.arrange(disk);
  const Tree before = disk.memory.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, row.command, terminal), kCompletion);

  ExpectPromiseKept(before, disk.memory.Snapshot(),
                    {row.directory, row.backup, DirectoryAfter::kSorted, WorkAfter::kGone});
  EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
  ExpectSignalsHeldAroundFileWork(terminal.events);
  if (row.durable_from_the_start) ExpectDurableOrder(disk.files.Calls(), row.synced);
  ExpectCopyNamedBeforeTheNameMoves(disk.files.Calls());
  if (row.check) row.check(before, disk);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfirmedRun, testing::ValuesIn(SuccessCases()),
                         [](const testing::TestParamInfo<SuccessCase>& info) {
                           return info.param.title;
                         });

}  // namespace

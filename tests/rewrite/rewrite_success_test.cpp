#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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

struct SuccessCase {
  const char* title;
  std::string on_disk;
  unsigned permissions;
  std::string command;
  // The backup's name in the file's folder.
  std::string backup;
  // The folder whose entries are flushed at the end.
  std::string synced;
  // A folder to make before the file, if any.
  std::string folder = "";
};

void PrintTo(const SuccessCase& row, std::ostream* out) { *out << row.title; }

class ConfirmedRun : public testing::TestWithParam<SuccessCase> {
 protected:
  // A confirmed run on the row's file, which has an attribute, beside a file of the user's.
  void Run() {
    const SuccessCase& row = GetParam();
    if (!row.folder.empty()) disk.memory.AddFolder(row.folder);
    disk.memory.AddFile(row.on_disk, UnsortedDirectory(), row.permissions);
    disk.memory.AddAttribute(row.on_disk, "user.note", "kept");
    disk.memory.AddFile("NOTES.TXT", Bytes(100, 'n'));
    before = disk.memory.Snapshot();
    EXPECT_EQ(RunConfirmed(disk, row.command, terminal), kCompletion);
  }

  Disk disk;
  FakeTerminal terminal;
  Tree before;
};

// The sorted file under the name, with the old file's permission bits (and owner-write), its
// attributes and its owner; the old file itself as the backup, beside it; nothing else
// changed, nothing left open.
TEST_P(ConfirmedRun, SortsWithBackupKeepingWhatTheFileHad) {
  const SuccessCase& row = GetParam();
  Run();

  const std::string absolute = row.on_disk.starts_with('/') ? row.on_disk : Home(row.on_disk);
  const std::string backup = absolute.substr(0, absolute.rfind('/') + 1) + row.backup;
  ExpectPromiseKept(before, disk.memory.Snapshot(),
                    {absolute, backup, DirectoryAfter::kSorted, WorkAfter::kGone});
  const std::optional<MemoryFile> sorted = disk.memory.Find(absolute);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->attributes, before.at(absolute).attributes);
  EXPECT_EQ(sorted->owner, before.at(absolute).owner);
  EXPECT_EQ(sorted->group, before.at(absolute).group);
  EXPECT_EQ(disk.memory.OpenHandleCount(), 0);
  ExpectSignalsHeldAroundFileWork(terminal.events);
}

TEST_P(ConfirmedRun, FlushesTheSortedFileBeforeAnyNameMoves) {
  Run();

  ExpectDurableOrder(disk.files.Calls(), GetParam().synced);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConfirmedRun,
    testing::Values(
        SuccessCase{"Plain", "PHONES.DIR", 0644, "PHONES.DIR", "PHONES.OLD", "."},
        SuccessCase{"PrivateStaysPrivate", "PHONES.DIR", 0600, "PHONES.DIR", "PHONES.OLD", "."},
        SuccessCase{"ReadOnlyBecomesWritable", "PHONES.DIR", 0444, "PHONES.DIR", "PHONES.OLD", "."},
        SuccessCase{"OwnerReadOnly", "PHONES.DIR", 0400, "PHONES.DIR", "PHONES.OLD", "."},
        SuccessCase{"LowerCaseOnDisk", "phones.dir", 0644, "PHONES.DIR", "phones.OLD", "."},
        SuccessCase{"ParentFolder", "/home/MYLIST.DIR", 0644, "..\\MYLIST.DIR", "MYLIST.OLD", ".."},
        SuccessCase{"DotInFolderName", "/home/user/V1.2/MYLIST.DIR", 0640, "V1.2\\MYLIST.DIR",
                    "MYLIST.OLD", "V1.2", "V1.2"}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return info.param.title; });

// Where no second name can be had, the sorted file takes the backup name and then trades
// names with the old one; where names cannot be traded either, the old order. The end is the
// same.
struct FileSystemKind {
  const char* title;
  MemoryFileSystem::Device device;
  std::vector<std::string> moves;
};

void PrintTo(const FileSystemKind& row, std::ostream* out) { *out << row.title; }

class ConfirmedRunOn : public testing::TestWithParam<FileSystemKind> {};

TEST_P(ConfirmedRunOn, EndsWithTheSortedFileAndTheOldOneAsBackup) {
  Disk disk;
  disk.memory.SetDevice(1, GetParam().device);
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, "PHONES.DIR", terminal), kCompletion);

  ExpectPromiseKept(
      before, disk.memory.Snapshot(),
      {Home("PHONES.DIR"), Home("PHONES.OLD"), DirectoryAfter::kSorted, WorkAfter::kGone});
  std::vector<std::string> moves;
  for (const CallRecord& call : disk.files.Calls()) {
    if (call.kind == FileCall::kLink || call.kind == FileCall::kLinkHandle ||
        call.kind == FileCall::kRename) {
      moves.push_back(call.Describe());
    }
  }
  EXPECT_EQ(moves, GetParam().moves);
  ExpectDurableOrder(disk.files.Calls(), ".");
  // A backup made as a copy has its name on stable storage before the name moves: a power cut
  // then never leaves the sorted file named without it.
  const auto& calls = disk.files.Calls();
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

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConfirmedRunOn,
    testing::Values(
        FileSystemKind{"NoHardLinks",
                       {false, true, true},
                       {"link-handle PHONES.DIR PHONES.OLD failed 1",
                        "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
                        "rename PHONES.OLD PHONES.DIR (exchange)"}},
        FileSystemKind{
            "NoHardLinksNoExchange",
            {false, false, true},
            {"link-handle PHONES.DIR PHONES.OLD failed 1",
             "rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
             "rename PHONES.OLD PHONES.DIR (exchange) failed 22",
             "rename PHONES.OLD TEMP$$$$.$$$ (no replace)",
             // The backup is a copy that takes its name whole; the
             // name never goes empty.
             "rename TEMP$$$$.$$$ PHONES.OLD (no replace)", "rename TEMP$$$$.$$$ PHONES.DIR"}},
        FileSystemKind{"NothingButPlainRenames",
                       {false, false, false},
                       {"link-handle PHONES.DIR PHONES.OLD failed 1",
                        "rename TEMP$$$$.$$$ PHONES.OLD (no replace) failed 22",
                        "rename TEMP$$$$.$$$ PHONES.OLD (no replace) failed 22",
                        "rename TEMP$$$$.$$$ PHONES.OLD", "rename TEMP$$$$.$$$ PHONES.DIR"}},
        // Windows 10 on NTFS: a second name by name only, and a rename replaces the
        // name of the old file held open.
        FileSystemKind{
            "AsOnWindows10",
            {true, false, true, false},
            {"link-handle PHONES.DIR PHONES.OLD failed " + std::to_string(ENOSYS),
             "link PHONES.DIR PHONES.OLD", "rename TEMP$$$$.$$$ PHONES.DIR (exchange) failed 22",
             "rename TEMP$$$$.$$$ PHONES.DIR"}},
        // Where the name of an open file cannot be replaced (older Windows, Wine),
        // a second name would fix the name to the old file, held open for its lock.
        FileSystemKind{"OpenFilesKeepTheirNames",
                       {true, false, true, false, false},
                       {"rename TEMP$$$$.$$$ PHONES.OLD (no replace)",
                        "rename PHONES.OLD PHONES.DIR (exchange) failed 22",
                        "rename PHONES.OLD TEMP$$$$.$$$ (no replace)",
                        "rename PHONES.DIR PHONES.OLD (no replace)",
                        "rename TEMP$$$$.$$$ PHONES.DIR (no replace)"}},
        // Elsewhere the backup is the file that was read, named through its handle,
        // and the names are then traded.
        FileSystemKind{
            "Ordinary",
            {},
            {"link-handle PHONES.DIR PHONES.OLD", "rename TEMP$$$$.$$$ PHONES.DIR (exchange)"}}),
    [](const testing::TestParamInfo<FileSystemKind>& info) { return info.param.title; });

// The directory file may be shorter or longer than a full one; the new file is always a full
// one, what the old one lacked read as zero bytes, and the backup is the old file as it was.
class ConfirmedRunOnLength : public testing::TestWithParam<std::size_t> {};

TEST_P(ConfirmedRunOnLength, WritesExactlyAFullDirectory) {
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(GetParam()));
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, "PHONES.DIR", terminal), kCompletion);

  ExpectPromiseKept(
      before, disk.memory.Snapshot(),
      {Home("PHONES.DIR"), Home("PHONES.OLD"), DirectoryAfter::kSorted, WorkAfter::kGone});
  const std::optional<MemoryFile> sorted = disk.memory.Find("PHONES.DIR");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->bytes.size(), DIRECTORY_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ConfirmedRunOnLength,
                         testing::Values(0, 100, 990, DIRECTORY_SIZE - 1, 20000));

TEST(ConfirmedRunOnShortFile, PutsTheMissingEntriesFirstAsZeroBytes) {
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, "PHONES.DIR", terminal), kCompletion);

  const Bytes result = disk.memory.Find("PHONES.DIR")->bytes;
  ASSERT_EQ(result.size(), DIRECTORY_SIZE);
  const auto zero_entries = result.begin() + HEADER_SIZE;
  EXPECT_TRUE(std::all_of(zero_entries, zero_entries + 190 * ENTRY_SIZE,
                          [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(disk.memory.Find("PHONES.OLD")->bytes,
            UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
}

// Another user's file, sorted by its group's member: the new file cannot be given to its
// owner, but it keeps the group, so that the group's members can still reach it.
TEST(ConfirmedRunOnAnotherUsersFile, KeepsItsGroup) {
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory(), 0664);
  disk.memory.ChangeOwner("PHONES.DIR", 2000, 100);
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, "PHONES.DIR", terminal), kCompletion);

  const std::optional<MemoryFile> sorted = disk.memory.Find("PHONES.DIR");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->owner, MemoryFile::kUser);
  EXPECT_EQ(sorted->group, 100u);
  EXPECT_EQ(sorted->permissions, 0664u);
}

// A work file left over from an earlier run that nobody holds gives way to a fresh one.
TEST(ConfirmedRunWithLeftOverWorkFile, GivesExactlyAFullDirectory) {
  Disk disk;
  disk.memory.AddFile("PHONES.DIR", UnsortedDirectory());
  disk.memory.AddFile(std::string(kWork), Bytes(20000, 0xEE), 0600);
  const auto before = disk.memory.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(disk, "PHONES.DIR", terminal), kCompletion);

  ExpectPromiseKept(
      before, disk.memory.Snapshot(),
      {Home("PHONES.DIR"), Home("PHONES.OLD"), DirectoryAfter::kSorted, WorkAfter::kGone});
  EXPECT_EQ(disk.memory.Find("PHONES.DIR")->bytes.size(), DIRECTORY_SIZE);
}

}  // namespace

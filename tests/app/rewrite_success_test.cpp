#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "console/fake_terminal.h"
#include "directory/dir_layout.h"
#include "directory_images.h"
#include "fake_file_system.h"
#include "program_output.h"
#include "promise_check.h"
#include "signal_hold_check.h"

namespace {

constexpr std::string_view kWork = "TEMP$$$$.$$$";

// A confirmed run on a prepared disk; gives what was written after the question.
std::string RunConfirmed(FakeFileSystem& files, std::string_view command, FakeTerminal& terminal) {
  terminal.bursts = {"y"};
  JournalFileCalls(files, terminal);
  EXPECT_EQ(RunProgram(terminal, files, command), 0);
  return AfterQuestion(terminal.output);
}

struct SuccessCase {
  const char* title;
  std::string on_disk;
  unsigned permissions;
  std::string command;
  // The name the file calls use, as the program resolves it.
  std::string resolved;
  std::string backup;
  // The directory whose entries are flushed at the end.
  std::string synced;
  // A directory to make before the file, if any.
  std::string directory = "";
};

void PrintTo(const SuccessCase& row, std::ostream* out) { *out << row.title; }

std::string Octal(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%o", value);
  return text;
}

class ConfirmedRun : public testing::TestWithParam<SuccessCase> {};

// The whole file work in a small fixed number of calls: the header and the entries in one
// transfer each, the flush before the close, the directory's flush after the final rename.
TEST_P(ConfirmedRun, SortsWithBackupInExactlyTheExpectedCalls) {
  const SuccessCase& row = GetParam();
  FakeFileSystem files;
  if (!row.directory.empty()) files.AddDirectory(row.directory);
  files.AddFile(row.on_disk, UnsortedDirectory(), row.permissions);
  files.AddFile("NOTES.TXT", Bytes(100, 'n'));
  const auto before = files.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(files, row.command, terminal), kCompletion);

  const std::string absolute =
      row.on_disk.starts_with('/') ? row.on_disk : std::string(kHome) + row.on_disk;
  const std::string backup =
      absolute.substr(0, absolute.rfind('/') + 1) + row.backup.substr(row.backup.rfind('/') + 1);
  ExpectPromiseKept(before, files, {absolute, backup, DirectoryAfter::kSorted, WorkAfter::kGone});
  const std::string work(kWork);
  const std::vector<std::string> expected = {
      "open-existing " + row.resolved,
      "open-work " + work,
      "copy-ownership " + work,
      "read " + row.resolved + " 250",
      "write " + work + " 250",
      "read " + row.resolved + " 14800",
      "close " + row.resolved,
      "rename " + row.resolved + " " + row.backup,
      "write " + work + " 14800",
      "set-permissions " + work + " " + Octal(row.permissions | 0200),
      "sync " + work,
      // Held open, and so locked, until it has taken the name.
      "rename " + work + " " + row.resolved,
      "close " + work,
      "sync-directory " + row.synced,
      "close-all",
  };
  EXPECT_EQ(files.EffectCalls(), expected);
  ExpectSignalsHeldAroundFileWork(terminal.events);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ConfirmedRun,
    testing::Values(
        SuccessCase{"Plain", "PHONES.DIR", 0644, "PHONES.DIR", "PHONES.DIR", "PHONES.OLD", "."},
        SuccessCase{"PrivateStaysPrivate", "PHONES.DIR", 0600, "PHONES.DIR", "PHONES.DIR",
                    "PHONES.OLD", "."},
        SuccessCase{"ReadOnlyBecomesWritable", "PHONES.DIR", 0444, "PHONES.DIR", "PHONES.DIR",
                    "PHONES.OLD", "."},
        SuccessCase{"OwnerReadOnly", "PHONES.DIR", 0400, "PHONES.DIR", "PHONES.DIR", "PHONES.OLD",
                    "."},
        SuccessCase{"LowerCaseOnDisk", "phones.dir", 0644, "PHONES.DIR", "phones.dir", "phones.OLD",
                    "."},
        SuccessCase{"ParentDirectory", "/home/MYLIST.DIR", 0644, "..\\MYLIST.DIR", "../MYLIST.DIR",
                    "../MYLIST.OLD", ".."},
        SuccessCase{"DotInDirectoryName", "/home/user/V1.2/MYLIST.DIR", 0640, "V1.2\\MYLIST.DIR",
                    "V1.2/MYLIST.DIR", "V1.2/MYLIST.OLD", "V1.2", "V1.2"}),
    [](const testing::TestParamInfo<SuccessCase>& info) { return info.param.title; });

// The directory file may be shorter or longer than a full one; the new file is always a full
// one, what the old one lacked read as zero bytes, and the backup is the old file as it was.
class ConfirmedRunOnLength : public testing::TestWithParam<std::size_t> {};

TEST_P(ConfirmedRunOnLength, WritesExactlyAFullDirectory) {
  FakeFileSystem files;
  files.AddFile("PHONES.DIR", UnsortedDirectory(GetParam()));
  const auto before = files.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(files, "PHONES.DIR", terminal), kCompletion);

  ExpectPromiseKept(before, files,
                    {std::string(kHome) + "PHONES.DIR", std::string(kHome) + "PHONES.OLD",
                     DirectoryAfter::kSorted, WorkAfter::kGone});
  const std::optional<FakeFile> sorted = files.Find("PHONES.DIR");
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->bytes.size(), DIRECTORY_SIZE);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ConfirmedRunOnLength,
                         testing::Values(0, 100, 990, DIRECTORY_SIZE - 1, 20000));

TEST(ConfirmedRunOnShortFile, PutsTheMissingEntriesFirstAsZeroBytes) {
  FakeFileSystem files;
  files.AddFile("PHONES.DIR", UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(files, "PHONES.DIR", terminal), kCompletion);

  const Bytes result = files.Find("PHONES.DIR")->bytes;
  ASSERT_EQ(result.size(), DIRECTORY_SIZE);
  const auto zero_entries = result.begin() + HEADER_SIZE;
  EXPECT_TRUE(std::all_of(zero_entries, zero_entries + 190 * ENTRY_SIZE,
                          [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_EQ(files.Find("PHONES.OLD")->bytes, UnsortedDirectory(HEADER_SIZE + 10 * ENTRY_SIZE));
}

// A work file left over from an earlier run that nobody holds gives way to a fresh one.
TEST(ConfirmedRunWithLeftOverWorkFile, GivesExactlyAFullDirectory) {
  FakeFileSystem files;
  files.AddFile("PHONES.DIR", UnsortedDirectory());
  files.AddFile(std::string(kWork), Bytes(20000, 0xEE), 0600);
  const auto before = files.Snapshot();
  FakeTerminal terminal;

  EXPECT_EQ(RunConfirmed(files, "PHONES.DIR", terminal), kCompletion);

  ExpectPromiseKept(before, files,
                    {std::string(kHome) + "PHONES.DIR", std::string(kHome) + "PHONES.OLD",
                     DirectoryAfter::kSorted, WorkAfter::kGone});
  EXPECT_EQ(files.Find("PHONES.DIR")->bytes.size(), DIRECTORY_SIZE);
}

}  // namespace

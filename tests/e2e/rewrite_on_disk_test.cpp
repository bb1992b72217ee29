// Confirmed runs that sort a real file, and the backup that stops a run.
#include <unistd.h>

#include <algorithm>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

struct SortCase {
  const char* label;
  std::string on_disk;                   // the directory file's name as it lies on disk
  std::string argument;                  // as the user types it
  std::string backup;                    // where the unsorted file must end up
  std::size_t left_over_bytes;           // a work file left over from elsewhere, when not 0
  std::vector<std::string> names_after;  // the working folder afterwards
};

void PrintTo(const SortCase& sort, std::ostream* out) { *out << sort.label; }

class SortsOnDisk : public OnDiskTest, public testing::WithParamInterface<SortCase> {};

TEST_P(SortsOnDisk, ReplacesTheFileAndKeepsTheOldOneAsBackup) {
  const SortCase& sort = GetParam();
  if (sort.on_disk.find('/') != std::string::npos) MakeFolder(InWork("book"));
  WriteFile(InWork(sort.on_disk), directory_.unsorted);
  if (sort.left_over_bytes > 0)
    WriteFile(InWork(kWorkFile), std::string(sort.left_over_bytes, 'J'));

  const ProcessResult result = Confirm(sort.argument);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, Upper(sort.argument)), Completed()) << result.output;

  const std::string sorted = ReadFile(InWork(sort.on_disk));
  EXPECT_EQ(sorted.size(), kDirectoryBytes);
  EXPECT_TRUE(SameBytes(sorted, directory_.sorted)) << "the new file is not the sorted directory";
  EXPECT_TRUE(SameBytes(ReadFile(InWork(sort.backup)), directory_.unsorted))
      << "the backup is not the old file";
  EXPECT_EQ(PermissionsOf(InWork(sort.on_disk)), 0644);
  EXPECT_EQ(ListNames(work_), sort.names_after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SortsOnDisk,
    testing::Values(
        SortCase{
            "Plain", "PHONES.DIR", "PHONES.DIR", "PHONES.OLD", 0, {"PHONES.DIR", "PHONES.OLD"}},
        // The name is taken in upper case; the file is found in whatever case it has.
        SortCase{"LowerCaseOnDisk",
                 "phones.dir",
                 "PHONES.DIR",
                 "phones.OLD",
                 0,
                 {"phones.OLD", "phones.dir"}},
        SortCase{"MixedCaseOnDisk",
                 "Phones.Dir",
                 "phones.dir",
                 "Phones.OLD",
                 0,
                 {"Phones.Dir", "Phones.OLD"}},
        // Whatever the left-over held beyond the new content must not stay at its end.
        SortCase{"LongLeftOverWorkFile",
                 "PHONES.DIR",
                 "PHONES.DIR",
                 "PHONES.OLD",
                 20000,
                 {"PHONES.DIR", "PHONES.OLD"}},
        // The backup stays beside the file, in its directory.
        SortCase{"InAnotherDirectory",
                 "book/PHONES.DIR",
                 "book\\phones.dir",
                 "book/PHONES.OLD",
                 0,
                 {"book"}}),
    [](const auto& info) { return std::string(info.param.label); });

struct BackupCase {
  const char* label;
  std::string backup;
};

void PrintTo(const BackupCase& backup, std::ostream* out) { *out << backup.label; }

class ExistingBackup : public OnDiskTest, public testing::WithParamInterface<BackupCase> {};

TEST_P(ExistingBackup, StopsTheRunWithBothFilesUnchanged) {
  const std::string& backup = GetParam().backup;
  const std::string earlier = FixtureHeader() + "an earlier backup";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  WriteFile(InWork(backup), earlier);

  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.unsorted));
  EXPECT_EQ(ReadFile(InWork(backup)), earlier);
  std::vector<std::string> names = {"PHONES.DIR", backup};
  std::ranges::sort(names);
  EXPECT_EQ(ListNames(work_), names);
}

INSTANTIATE_TEST_SUITE_P(Backups, ExistingBackup,
                         testing::Values(BackupCase{"SameCase", "PHONES.OLD"},
                                         BackupCase{"OtherCase", "phones.old"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct ShortCase {
  const char* label;
  std::string file;      // the short directory file
  std::string expected;  // the new file
};

void PrintTo(const ShortCase& short_file, std::ostream* out) { *out << short_file.label; }

std::string Zeros(std::size_t count) { return std::string(count, '\0'); }

// Ten whole entries in a scrambled order, then the first 30 bytes of an eleventh.
ShortCase TenEntriesAndAPart() {
  ShortCase short_file{"TenEntriesAndAPart", FixtureHeader(), FixtureHeader()};
  for (const int n : {7, 2, 9, 0, 5, 3, 8, 1, 6, 4}) {
    short_file.file += NamedEntry("N0" + std::to_string(n), n);
  }
  const std::string part = NamedEntry("N10", 10).substr(0, 30);
  short_file.file += part;
  // What the file lacks reads as zero bytes: 189 entries of zeros, first in name order.
  short_file.expected += Zeros(189 * kEntryBytes);
  for (int n = 0; n < 10; ++n) short_file.expected += NamedEntry("N0" + std::to_string(n), n);
  short_file.expected += part + Zeros(kEntryBytes - part.size());
  return short_file;
}

class ShortDirectoryFile : public OnDiskTest, public testing::WithParamInterface<ShortCase> {};

TEST_P(ShortDirectoryFile, BecomesAFullDirectoryFile) {
  const ShortCase& short_file = GetParam();
  WriteFile(InWork("PHONES.DIR"), short_file.file);
  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  const std::string sorted = ReadFile(InWork("PHONES.DIR"));
  EXPECT_EQ(sorted.size(), kDirectoryBytes);
  EXPECT_TRUE(SameBytes(sorted, short_file.expected))
      << "the new file is not the filled-up directory";
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), short_file.file));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ShortDirectoryFile,
    testing::Values(ShortCase{"Empty", "", Zeros(kDirectoryBytes)},
                    ShortCase{"PartOfTheHeader", FixtureHeader().substr(0, 100),
                              FixtureHeader().substr(0, 100) + Zeros(kDirectoryBytes - 100)},
                    TenEntriesAndAPart()),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OnDiskTest, SecondRunRefusesWhileTheBackupExists) {
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  const ProcessResult first = Confirm("PHONES.DIR");
  ASSERT_EQ(AfterDialogue(first.output, "PHONES.DIR"), Completed()) << HowItEnded(first);

  const ProcessResult second = Confirm("PHONES.DIR");
  ASSERT_TRUE(second.ExitedWith(0)) << HowItEnded(second);
  EXPECT_EQ(AfterDialogue(second.output, "PHONES.DIR"), HandledError()) << second.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "PHONES.OLD"}));
}

// A left-over work file that is also the name of a file of the user's must not carry the
// sorted directory into that file.
TEST_F(OnDiskTest, LeftOverWorkFileThatIsAnotherFilesNameLeavesThatFileAlone) {
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  WriteFile(InWork("NOTES.TXT"), "notes of the user's");
  ASSERT_EQ(::link(InWork("NOTES.TXT").c_str(), InWork(kWorkFile).c_str()), 0);

  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  EXPECT_EQ(ReadFile(InWork("NOTES.TXT")), "notes of the user's");
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"NOTES.TXT", "PHONES.DIR", "PHONES.OLD"}));
}

}  // namespace
}  // namespace e2e

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "confirmed_run.h"
#include "directory_images.h"
#include "program_output.h"

namespace {

constexpr std::uint32_t kUser = MemoryFile::kUser;
// Another user, and groups the user is not in; 100 is one of the user's.
constexpr std::uint32_t kOther = 2000;
constexpr std::uint32_t kFolderGroup = 3000;
constexpr std::uint32_t kForeignGroup = 4000;

using Attributes = std::map<std::string, std::string>;

// The sorted file's access is the old file's or narrower, never wider: what the folder gives a
// new file is not kept, and where the owner or group cannot be kept (whatever the system
// answered), that class's access goes, and one line after the completion says so and how to
// give it back.
struct AccessRow {
  const char* title;
  // The old file's.
  unsigned mode;
  std::uint32_t owner;
  std::uint32_t group;
  std::function<void(Disk&)> arrange;
  // The sorted file's.
  unsigned sorted_mode;
  std::uint32_t sorted_owner;
  std::uint32_t sorted_group;
  Attributes sorted_attributes;
  // The line on standard error after "quorvelt: "; empty for none.
  std::string notice;
  std::string name = "PHONES.DIR";
};

void PrintTo(const AccessRow& row, std::ostream* out) { *out << row.title; }

void FolderDefaultAcl(Disk& disk) {
  disk.memory.AddAttribute("/home/user", "system.posix_acl_default", "u:3001:r");
}

void SetgidFolder(Disk& disk) {
  disk.memory.ChangeOwner("/home/user", kUser, kFolderGroup);
  disk.memory.ChangeMode("/home/user", 02775);
}

std::vector<AccessRow> Rows() {
  const auto nothing = [](Disk&) {};
  return {
      {"FolderDefaultAclIsNotKept",
       0640,
       kUser,
       kUser,
       FolderDefaultAcl,
       0640,
       kUser,
       kUser,
       {},
       ""},
      {"OwnAclAndAttributesReplaceTheFolders",
       0640,
       kUser,
       kUser,
       [](Disk& disk) {
         FolderDefaultAcl(disk);
         disk.memory.AddAttribute("PHONES.DIR", "system.posix_acl_access", "u:3002:r");
         disk.memory.AddAttribute("PHONES.DIR", "user.note", "kept");
       },
       0640,
       kUser,
       kUser,
       {{"system.posix_acl_access", "u:3002:r"}, {"user.note", "kept"}},
       ""},
      {"SetgidFolderWhereTheGroupCanBeKept",
       0640,
       kUser,
       100,
       SetgidFolder,
       0640,
       kUser,
       100,
       {},
       ""},
      {"SetgidFolderOfAnotherGroup",
       0640,
       kUser,
       kForeignGroup,
       SetgidFolder,
       0600,
       kUser,
       kFolderGroup,
       {},
       "PHONES.DIR: its group could not be kept (4000), so its group's access was taken away; to "
       "give it back: chgrp 4000 PHONES.DIR && chmod g+r PHONES.DIR"},
      // This user read the file for the sort and could replace it: owning it, it gains nothing.
      {"AnotherUsersFile",
       0664,
       kOther,
       100,
       nothing,
       0664,
       kUser,
       100,
       {},
       "PHONES.DIR: its owner could not be kept (2000), so it is now yours (1000); to give it "
       "back: "
       "chown 2000 PHONES.DIR"},
      {"AnotherUsersFileOfAnotherGroup",
       0640,
       kOther,
       kForeignGroup,
       nothing,
       0600,
       kUser,
       kUser,
       {},
       "PHONES.DIR: its owner and group could not be kept (2000:4000), so it is now yours (1000) "
       "and its "
       "group's access was taken away; to give it back: chown 2000:4000 PHONES.DIR && chmod g+r "
       "PHONES.DIR"},
      // The old owner now counts among the group or the others.
      {"OthersMayNotDoWhatTheOldOwnerCouldNot",
       0466,
       kOther,
       100,
       nothing,
       0644,
       kUser,
       100,
       {},
       "PHONES.DIR: its owner could not be kept (2000), so it is now yours (1000) and the access "
       "of its "
       "group and of the others was taken away; to give it back: chown 2000 PHONES.DIR && chmod "
       "g+w,o+w PHONES.DIR"},
      {"SetuidAndSetgidGoWithTheirClass",
       06750,
       kOther,
       kForeignGroup,
       nothing,
       0700,
       kUser,
       kUser,
       {},
       "PHONES.DIR: its owner and group could not be kept (2000:4000), so it is now yours (1000) "
       "and its "
       "group's access was taken away; to give it back: chown 2000:4000 PHONES.DIR && chmod "
       "u+s,g+rxs PHONES.DIR"},
      // A server that maps every owner to one of its own says yes and changes nothing.
      {"OwnerChangeThatTheSystemIgnores",
       0640,
       kOther,
       kForeignGroup,
       [](Disk& disk) {
         MemoryFileSystem::Device mapping;
         mapping.keeps_owner_changes = false;
         disk.memory.SetDevice(1, mapping);
       },
       0600,
       kUser,
       kUser,
       {},
       "PHONES.DIR: its owner and group could not be kept (2000:4000), so it is now yours (1000) "
       "and its "
       "group's access was taken away; to give it back: chown 2000:4000 PHONES.DIR && chmod g+r "
       "PHONES.DIR"},
      // The commands can be pasted into a shell as they are.
      {"NameThatTheShellMustBeToldAsIs",
       0640,
       kUser,
       kForeignGroup,
       SetgidFolder,
       0600,
       kUser,
       kFolderGroup,
       {},
       "-O'HARA&CO.DIR: its group could not be kept (4000), so its group's access was taken away; "
       "to give it back: chgrp 4000 ./'-O'\\''HARA&CO.DIR' && chmod g+r ./'-O'\\''HARA&CO.DIR'",
       "-O'HARA&CO.DIR"},
  };
}

class AccessNarrowing : public testing::TestWithParam<AccessRow> {};

TEST_P(AccessNarrowing, IsNeverWiderThanTheOldFile) {
  const AccessRow& row = GetParam();
  Disk disk;
  disk.memory.AddFile(row.name, UnsortedDirectory(), row.mode);
  disk.memory.ChangeOwner(row.name, row.owner, row.group);
  row.arrange(disk);
  const std::optional<MemoryFile> old = disk.memory.Find(row.name);
  FakeTerminal terminal;

  const RunOutcome run = RunWithKeys(disk, terminal, row.name);

  EXPECT_EQ(run.shown, kCompletion);
  EXPECT_EQ(run.allocations, 0u) << "the run allocated after the answer";
  const std::optional<MemoryFile> sorted = disk.memory.Find(row.name);
  ASSERT_TRUE(sorted.has_value());
  EXPECT_EQ(sorted->bytes, SortedDirectory(UnsortedDirectory()));
  EXPECT_EQ(sorted->permissions, row.sorted_mode) << std::oct << sorted->permissions;
  EXPECT_EQ(sorted->owner, row.sorted_owner);
  EXPECT_EQ(sorted->group, row.sorted_group);
  EXPECT_EQ(sorted->attributes, row.sorted_attributes);
  const std::string backup = row.name.substr(0, row.name.rfind('.')) + ".OLD";
  EXPECT_EQ(disk.memory.Find(backup), old) << "the backup is not the old file as it was";
  if (row.notice.empty()) {
    EXPECT_EQ(run.errors, "");
    return;
  }
  EXPECT_EQ(run.errors, "quorvelt: " + row.notice + "\n");
  // After the completion, which it qualifies, once standard output is out.
  EXPECT_EQ(run.output_before_errors, terminal.output.size());
  const auto written = std::ranges::find(terminal.events, "stderr");
  ASSERT_NE(written, terminal.events.end());
  ASSERT_NE(written, terminal.events.begin());
  EXPECT_EQ(*(written - 1), "flush");
}

INSTANTIATE_TEST_SUITE_P(Rules, AccessNarrowing, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<AccessRow>& info) {
                           return info.param.title;
                         });

}  // namespace

#include "rewrite/rewrite_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A resolved name, split once: the folder to open, the last component, the backup beside it.
struct SplitCase {
  std::string resolved;
  std::string folder;
  std::string last;
  std::string backup;
  std::string backup_last;
};

void PrintTo(const SplitCase& row, std::ostream* out) { *out << row.resolved; }

class RewriteNamesSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(RewriteNamesSplit, GivesFolderLastComponentAndBackup) {
  const SplitCase& row = GetParam();
  RewriteNames names;
  ASSERT_TRUE(names.Resolving().Assign(row.resolved));
  names.Split();
  ASSERT_TRUE(names.MakeBackup().ok());

  EXPECT_EQ(names.directory(), row.resolved);
  EXPECT_EQ(names.folder(), row.folder);
  EXPECT_EQ(names.last(), row.last);
  EXPECT_EQ(names.backup(), row.backup);
  EXPECT_EQ(names.backup_last(), row.backup_last);
  // Made, the backup is no name a reason gives until it is shown.
  EXPECT_EQ(names.shown_backup(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Names, RewriteNamesSplit,
    testing::Values(SplitCase{"PHONES.DIR", ".", "PHONES.DIR", "PHONES.OLD", "PHONES.OLD"},
                    SplitCase{"/PHONES.DIR", "/", "PHONES.DIR", "/PHONES.OLD", "PHONES.OLD"},
                    SplitCase{"../V1.2/MY.LIST.DIR", "../V1.2", "MY.LIST.DIR", "../V1.2/MY.OLD",
                              "MY.OLD"},
                    SplitCase{"/home/user/.dir", "/home/user", ".dir", "/home/user/.OLD", ".OLD"}));

// The spelling found on disk replaces the last component; a backup found in another spelling
// is the one a reason names until the backup this run makes is shown again.
TEST(RewriteNames, TakesTheSpellingsFoundOnDisk) {
  RewriteNames names;
  ASSERT_TRUE(names.Resolving().Assign("book/phones.dir"));
  names.Split();
  ASSERT_TRUE(names.Respell("Phones.Dir"));
  ASSERT_TRUE(names.MakeBackup().ok());
  EXPECT_EQ(names.directory(), std::string("book/Phones.Dir"));
  EXPECT_EQ(names.backup(), std::string("book/Phones.OLD"));

  ASSERT_TRUE(names.FindBackup("PHONES.old"));
  EXPECT_EQ(names.found_backup(), std::string("book/PHONES.old"));
  EXPECT_EQ(names.shown_backup(), std::string("book/PHONES.old"));
  names.ShowBackup();
  EXPECT_EQ(names.shown_backup(), std::string("book/Phones.OLD"));
  ASSERT_TRUE(names.FindBackup("PHONES.old"));
  ASSERT_TRUE(names.AdoptFoundBackup());
  EXPECT_EQ(names.backup(), std::string("book/PHONES.old"));
  EXPECT_EQ(names.shown_backup(), names.backup());
}

}  // namespace

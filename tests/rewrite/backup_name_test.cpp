#include "rewrite/backup_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rewrite/run_error.h"

namespace {

struct BackupCase {
  std::string name;
  // Nothing when the name must be refused.
  std::optional<std::string> backup;
};

void PrintTo(const BackupCase& row, std::ostream* out) { *out << row.name; }

class BackupName : public testing::TestWithParam<BackupCase> {};

TEST_P(BackupName, StaysBesideTheDirectoryFile) {
  const BackupCase& row = GetParam();
  PathText made;
  const Status status = MakeBackupName(row.name, made);
  if (row.backup) {
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(made.view(), *row.backup);
  } else {
    ASSERT_FALSE(status.ok()) << "gave " << made.view();
    EXPECT_EQ(status.error().operation, Operation::kMakeBackupName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BackupName,
    testing::Values(BackupCase{"MYLIST.DIR", "MYLIST.OLD"},
                    BackupCase{"..\\MYLIST.DIR", "..\\MYLIST.OLD"},
                    BackupCase{"../MYLIST.DIR", "../MYLIST.OLD"},
                    BackupCase{"C:\\V1.2\\MYLIST.DIR", "C:\\V1.2\\MYLIST.OLD"},
                    BackupCase{"sub/A.B.C", "sub/A.OLD"}, BackupCase{".hidden", ".OLD"},
                    BackupCase{"./x.dir", "./x.OLD"}, BackupCase{"MYLIST", std::nullopt},
                    BackupCase{"dir.d/name", std::nullopt},
                    BackupCase{"V1.2\\MYLIST", std::nullopt}, BackupCase{"", std::nullopt}));

}  // namespace

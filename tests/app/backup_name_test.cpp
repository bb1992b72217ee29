#include "app/backup_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/run_error.h"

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
  if (row.backup) {
    EXPECT_EQ(MakeBackupName(row.name), *row.backup);
    return;
  }
  try {
    const std::string made = MakeBackupName(row.name);
    ADD_FAILURE() << "gave " << made;
  } catch (const RunError& error) {
    EXPECT_EQ(error.operation, Operation::kMakeBackupName);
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

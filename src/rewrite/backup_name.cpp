#include "rewrite/backup_name.h"

Status MakeBackupName(std::string_view name, PathText& backup) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t component = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = name.find('.', component);
  if (dot == std::string_view::npos) {
    return ConditionRunError(Operation::kMakeBackupName, Condition::kNoBackupName);
  }
  if (!backup.Assign(name.substr(0, dot)) || !backup.Append(BACKUP_SUFFIX)) {
    return ConditionRunError(Operation::kMakeBackupName, Condition::kNameTooLong);
  }
  return Status();
}

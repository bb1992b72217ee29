#include "app/backup_name.h"

#include <cerrno>

#include "app/run_error.h"

std::string MakeBackupName(std::string_view name) {
  const std::size_t separator = name.find_last_of("/\\");
  const std::size_t component = separator == std::string_view::npos ? 0 : separator + 1;
  const std::size_t dot = name.find('.', component);
  if (dot == std::string_view::npos) throw SystemRunError(Operation::kMakeBackupName, EINVAL);
  std::string backup(name.substr(0, dot));
  backup += BACKUP_SUFFIX;
  return backup;
}

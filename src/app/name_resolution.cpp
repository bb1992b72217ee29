#include "app/name_resolution.h"

#include <cerrno>

#include "app/error_numbers.h"
#include "app/file_system.h"
#include "app/run_error.h"
#include "app/work_file.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string LastComponent(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of('/');
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

}  // namespace

std::string ResolveName(FileSystem& files, std::string_view name) {
  std::string resolved;
  // Below a component that exists nowhere, nothing can be matched.
  bool exists = true;
  std::size_t at = 0;
  while (at < name.size()) {
    if (IsSeparator(name[at])) {
      resolved += '/';
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(at, end - at);
    at = end;

    const std::string as_written = resolved + std::string(component);
    if (!exists || files.Exists(as_written)) {
      resolved = as_written;
      continue;
    }
    const FileSystem::CaseMatch match =
        files.FindInAnyCase(resolved.empty() ? std::string(".") : resolved, component);
    if (match.count > 1) throw SystemRunError(Operation::kResolveName, ENOTUNIQ);
    if (match.count == 0) {
      exists = false;
      resolved = as_written;
    } else {
      resolved += match.name;
    }
  }
  return resolved;
}

std::string DirectoryPart(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return resolved.substr(0, slash);
}

bool DesignatesWorkFile(FileSystem& files, const std::string& resolved) {
  const std::optional<FileIdentity> work = files.Identify(std::string(TEMP_FILE_NAME));
  const std::optional<FileIdentity> target = files.Identify(resolved);
  if (work && target) return *work == *target;
  if (work || target || resolved.empty()) return false;
  // Neither exists yet: compare where the two names would lie.
  const std::optional<std::string> here = files.CanonicalDirectory(".");
  const std::optional<std::string> there = files.CanonicalDirectory(DirectoryPart(resolved));
  return here && there && *here == *there && LastComponent(resolved) == TEMP_FILE_NAME;
}

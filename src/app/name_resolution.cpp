#include "app/name_resolution.h"

#include <cerrno>

#include "app/file_system.h"
#include "app/run_error.h"
#include "app/work_file.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualInAnyCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The directory part of a resolved name, as a name that can be opened.
std::string DirectoryPart(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return resolved.substr(0, slash);
}

std::string LastComponent(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of('/');
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

}  // namespace

std::string ResolveName(FileSystem& files, std::string_view name) {
  std::string resolved;
  bool parent_exists = true;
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
    if (!parent_exists || component == "." || component == ".." || files.Exists(as_written)) {
      resolved = as_written;
      continue;
    }
    const std::string parent = resolved.empty() ? std::string(".") : resolved;
    const std::string* match = nullptr;
    const std::vector<std::string> entries = files.ListDirectory(parent);
    for (const std::string& entry : entries) {
      if (!EqualInAnyCase(entry, component)) continue;
      if (match != nullptr) throw SystemRunError(Operation::kResolveName, ENOTUNIQ);
      match = &entry;
    }
    if (match == nullptr) {
      parent_exists = false;
      resolved = as_written;
    } else {
      resolved += *match;
    }
  }
  return resolved;
}

bool ExistsInAnyCase(FileSystem& files, std::string_view name) {
  try {
    return files.Exists(ResolveName(files, name));
  } catch (const RunError&) {
    return true;  // several spellings of it exist
  }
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

#include "rewrite/name_resolution.h"

#include <cerrno>

#include "files/case_match.h"
#include "files/error_numbers.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

Status TooLong() { return SystemRunError(Operation::kResolveName, ENAMETOOLONG); }

}  // namespace

Status ResolveName(FileSystem& files, GivenName given, PathText& resolved, ResolutionRoom& room) {
  resolved.Clear();
  const std::string_view name = given.typed();
  const std::string_view shown = given.shown();
  // Below a component that exists nowhere, nothing can be matched.
  bool exists = true;
  // Whether the name so far may end in a symbolic link: its last look said so, or did not look.
  bool may_be_link = false;
  std::size_t at = 0;
  while (at < name.size()) {
    if (IsSeparator(name[at])) {
      if (!resolved.Append("/")) return TooLong();
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    const std::string_view component = name.substr(at, end - at);
    at = end;

    const std::size_t folder_length = resolved.size();
    if (!resolved.Append(component)) return TooLong();
    may_be_link = false;
    if (!exists) continue;
    FileStatus status;
    int looked = files.StatName(resolved.c_str(), false, status);
    const std::string_view as_shown = shown.substr(end - component.size(), component.size());
    if (looked == ENOENT && as_shown != component) {
      resolved.Truncate(folder_length);
      (void)resolved.Append(as_shown);
      looked = files.StatName(resolved.c_str(), false, status);
      if (looked != 0) {
        resolved.Truncate(folder_length);
        (void)resolved.Append(component);
      }
    }
    if (looked == 0) {
      may_be_link = status.type == FileType::kSymlink;
      continue;
    }
    if (looked != ENOENT) {
      // Nothing below a file or an unreachable folder can be matched; the open tells why.
      exists = false;
      continue;
    }

    PathText& folder = room.folder;
    if (!folder.Assign(folder_length == 0 ? std::string_view(".")
                                          : resolved.view().substr(0, folder_length))) {
      return TooLong();
    }
    CaseMatch& match = room.match;
    if (const int error = FindInAnyCase(files, folder.c_str(), component, match)) {
      return SystemRunError(Operation::kResolveName, error);
    }
    if (match.count > 1) return SystemRunError(Operation::kResolveName, ENOTUNIQ);
    if (match.count == 0) {
      exists = false;
      continue;
    }
    resolved.Truncate(folder_length);
    if (!resolved.Append(match.first.view())) return TooLong();
    may_be_link = true;
  }
  // Only a name that ends in a link needs a further look.
  return may_be_link ? FollowLinks(files, resolved, room) : Status();
}

Status FollowLinks(FileSystem& files, PathText& resolved, ResolutionRoom& room) {
  // As many as the system itself follows in one name.
  constexpr int kMaxLinks = 40;
  char* const target = room.target;
  for (int followed = 0;; ++followed) {
    FileStatus status;
    // What cannot be looked at is no link to follow; the open tells why.
    if (files.StatName(resolved.c_str(), false, status) != 0) return Status();
    if (status.type != FileType::kSymlink) return Status();
    if (followed == kMaxLinks) return SystemRunError(Operation::kResolveName, ELOOP);
    std::size_t length = 0;
    if (const int error = files.ReadLink(resolved.c_str(), room.target, length)) {
      return SystemRunError(Operation::kResolveName, error);
    }
    const std::string_view points_to(target, length);
    if (points_to.starts_with('/')) {
      resolved.Clear();
    } else {
      // Relative to the folder that holds the link.
      const std::size_t slash = resolved.view().find_last_of('/');
      resolved.Truncate(slash == std::string_view::npos ? 0 : slash + 1);
    }
    if (!resolved.Append(points_to)) return TooLong();
  }
}

void FolderOf(std::string_view resolved, PathText& folder) {
  const std::size_t slash = resolved.find_last_of('/');
  if (slash == std::string_view::npos) {
    (void)folder.Assign(".");
  } else {
    (void)folder.Assign(slash == 0 ? std::string_view("/") : resolved.substr(0, slash));
  }
}

std::string_view LastComponent(std::string_view resolved) {
  const std::size_t slash = resolved.find_last_of('/');
  return slash == std::string_view::npos ? resolved : resolved.substr(slash + 1);
}

#include "rewrite/name_resolution.h"

#include <cerrno>
#include <optional>

#include "files/case_match.h"
#include "text/text_part.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

Status Fails(int error) { return SystemRunError(Operation::kResolveName, error); }
Status Fails(Condition condition) { return ConditionRunError(Operation::kResolveName, condition); }

Status TooLong() { return Fails(Condition::kNameTooLong); }

// The component of a name that starts at `at`: up to the next separator or the end.
GivenName ComponentAt(GivenName name, std::size_t at) {
  std::size_t end = at;
  while (end < name.size() && !IsSeparator(name.typed()[end])) ++end;
  return name.Part(at, end - at);
}

// What a folder's entries answer on one component of a name.
enum class Answer {
  // An entry that is no symbolic link.
  kFound,
  // An entry that is a symbolic link, or one found by listing, which says nothing of its type.
  kLink,
  // No entry, or one below which nothing can be matched (a file, a folder not to be entered):
  // the open tells why. The component stays as typed.
  kMissing,
  // No entry as typed or shown, and several in other letter cases.
  kAmbiguous,
  // No entry as typed or shown, and a folder that cannot be listed: nothing can be said of it.
  kUnlisted,
};

struct Lookup {
  Answer answer;
  // How to spell the component: as the entry found, else as typed.
  std::string_view spelling;
  // Why the listing failed.
  int error = 0;
  // What the look found, for kFound.
  FileStatus status{};
};

// Looks at `spelling` in the folder that `name` holds; gives the look's error number and leaves
// `name` as it was. A name too long to hold is no entry either, and is not looked at: nothing.
std::optional<int> LookAt(FileSystem& files, PathText& name, std::string_view spelling,
                          FileStatus& status) {
  const std::size_t folder_length = name.size();
  if (!name.Append(spelling)) return std::nullopt;
  const int looked = files.StatName(name.c_str(), false, status);
  name.Truncate(folder_length);
  return looked;
}

// Which entry of the folder that `folder` holds the component means: the one spelt as typed,
// else the one spelt as shown, else the one entry that matches it in any letter case.
Lookup LookUp(FileSystem& files, PathText& folder, GivenName component, ResolutionRoom& room) {
  FileStatus status;
  std::string_view spelling = component.typed();
  std::optional<int> looked = LookAt(files, folder, spelling, status);
  if (looked == ENOENT && component.shown() != spelling) {
    looked = LookAt(files, folder, component.shown(), status);
    if (looked == 0) spelling = component.shown();
  }
  if (looked == 0) {
    return {status.type == FileType::kSymlink ? Answer::kLink : Answer::kFound, spelling, 0,
            status};
  }
  if (looked != ENOENT) return {Answer::kMissing, component.typed(), 0};

  // A part of a name that fits fits as well.
  (void)room.folder.Assign(folder.empty() ? std::string_view(".") : folder.view());
  CaseMatch& match = room.match;
  if (const int error = FindInAnyCase(files, room.folder.c_str(), component.typed(), match)) {
    return {Answer::kUnlisted, component.typed(), error};
  }
  if (match.count > 1) return {Answer::kAmbiguous, component.typed(), 0};
  if (match.count == 0) return {Answer::kMissing, component.typed(), 0};
  return {Answer::kLink, match.first.view(), 0};
}

}  // namespace

Status ResolveName(FileSystem& files, GivenName name, PathText& resolved, ResolutionRoom& room) {
  resolved.Clear();
  room.reached.reset();
  // The answer on the last component so far.
  Answer last = Answer::kFound;
  bool ends_in_component = false;
  for (std::size_t at = 0; at < name.size();) {
    if (IsSeparator(name.typed()[at])) {
      if (!resolved.Append("/")) return TooLong();
      ++at;
      ends_in_component = false;
      continue;
    }
    const GivenName component = ComponentAt(name, at);
    at += component.size();
    // Below a component that matches nothing, nothing can be matched: the rest stays as typed.
    const Lookup found = last == Answer::kMissing ? Lookup{Answer::kMissing, component.typed(), 0}
                                                  : LookUp(files, resolved, component, room);
    // A failure names the name up to the component that failed.
    if (!resolved.Append(found.spelling)) return TooLong();
    if (found.answer == Answer::kAmbiguous) return Fails(Condition::kAmbiguousName);
    if (found.answer == Answer::kUnlisted) return Fails(found.error);
    last = found.answer;
    ends_in_component = true;
    if (last == Answer::kFound) room.reached = found.status;
  }
  // A name that goes on past its last look (a separator after a file) may mean something else.
  if (last != Answer::kFound || !ends_in_component) room.reached.reset();
  // Only a name that ends in a link needs a further look.
  return last == Answer::kLink ? FollowLinks(files, resolved, room) : Status();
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
    if (followed == kMaxLinks) return Fails(Condition::kLinkLoop);
    std::size_t length = 0;
    if (const int error = files.ReadLink(resolved.c_str(), room.target, length)) {
      return Fails(error);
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

#include "rewrite/attribute_copy.h"

#include <cerrno>
#include <span>
#include <string_view>

#include "text/text_part.h"

namespace {

constexpr Operation kCopy = Operation::kCopyAttributes;

bool HoldsAccessRules(std::string_view name) { return name.starts_with("system."); }

// A file system that keeps no attributes has none to carry over.
bool NoAttributes(int error) { return error == ENOTSUP || error == ENOSYS; }

// The next name of a list, from `at` on; false at its end. A list cut short leaves no whole
// name.
bool NextName(std::string_view list, std::size_t& at, std::string_view& name) {
  const std::size_t end = list.find('\0', at);
  if (end == std::string_view::npos) return false;
  name = TextPart(list, at, end - at);
  at = end + 1;
  return true;
}

bool Lists(std::string_view list, std::string_view wanted) {
  std::string_view name;
  for (std::size_t at = 0; NextName(list, at, name);) {
    if (name == wanted) return true;
  }
  return false;
}

// Takes off `to` the access rules that the old file, whose names are `kept`, lacks.
Status RemoveRulesNotIn(FileSystem& files, FileSystem::Handle to, std::string_view kept,
                        AttributeRoom& room) {
  std::size_t listed = 0;
  const int error = files.ListAttributes(to, room.new_names, listed);
  if (NoAttributes(error)) return Status();
  if (error != 0) return StatusOf(kCopy, error);
  const std::string_view list(room.new_names, listed);
  std::string_view name;
  for (std::size_t at = 0; NextName(list, at, name);) {
    if (!HoldsAccessRules(name) || Lists(kept, name)) continue;
    // The list's NUL ends the name.
    const int removed = files.RemoveAttribute(to, name.data());
    if (removed != 0 && removed != ENODATA) return StatusOf(kCopy, removed);
  }
  return Status();
}

}  // namespace

Status CopyAttributes(FileSystem& files, FileSystem::Handle from, FileSystem::Handle to,
                      AttributeRoom& room) {
  std::size_t listed = 0;
  const int error = files.ListAttributes(from, room.names, listed);
  if (NoAttributes(error)) return Status();
  // Unlisted, an access rule could be missed.
  if (error != 0) return StatusOf(kCopy, error);
  const std::string_view list(room.names, listed);
  if (Status removed = RemoveRulesNotIn(files, to, list, room); !removed.ok()) return removed;
  std::string_view name;
  for (std::size_t at = 0; NextName(list, at, name);) {
    const bool required = HoldsAccessRules(name);
    std::size_t size = 0;
    int failed = files.GetAttribute(from, name.data(), room.value, size);
    // Removed since the listing: nothing to carry over.
    if (failed == ENODATA) continue;
    if (failed == 0) {
      failed = files.SetAttribute(to, name.data(), std::span<const std::uint8_t>(room.value, size));
    }
    if (failed != 0 && required) return StatusOf(kCopy, failed);
  }
  return Status();
}

#include "rewrite/attribute_copy.h"

#include <cerrno>
#include <span>
#include <string_view>

namespace {

constexpr Operation kCopy = Operation::kCopyAttributes;

bool HoldsAccessRules(std::string_view name) { return name.starts_with("system."); }

// A file system that keeps no attributes has none to carry over.
bool NoAttributes(int error) { return error == ENOTSUP || error == ENOSYS; }

}  // namespace

Status CopyAttributes(FileSystem& files, FileSystem::Handle from, FileSystem::Handle to,
                      AttributeRoom& room) {
  std::size_t listed = 0;
  const int error = files.ListAttributes(from, room.names, listed);
  if (NoAttributes(error)) return Status();
  // Unlisted, an access rule could be missed.
  if (error != 0) return StatusOf(kCopy, error);
  for (std::size_t at = 0; at < listed;) {
    const char* name = room.names + at;
    const std::size_t length = std::string_view(name, listed - at).find('\0');
    // A list cut short leaves no whole name.
    if (length == std::string_view::npos) break;
    at += length + 1;
    const bool required = HoldsAccessRules({name, length});
    std::size_t size = 0;
    int failed = files.GetAttribute(from, name, room.value, size);
    // Removed since the listing: nothing to carry over.
    if (failed == ENODATA) continue;
    if (failed == 0) {
      failed = files.SetAttribute(to, name, std::span<const std::uint8_t>(room.value, size));
    }
    if (failed != 0 && required) return StatusOf(kCopy, failed);
  }
  return Status();
}

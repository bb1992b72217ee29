#pragma once

#include <cstddef>
#include <cstdint>

#include "files/file_system.h"
#include "rewrite/run_error.h"

// Room for the largest attribute list and the largest single value Linux allows (64 KiB each),
// so that every attribute comes over whole without the heap: the lists of both files, and one
// value.
struct AttributeRoom {
  static constexpr std::size_t kListSize = 65536;
  static constexpr std::size_t kValueSize = 65536;
  char names[kListSize] = {};
  char new_names[kListSize] = {};
  std::uint8_t value[kValueSize] = {};
};

// Gives `to` every extended attribute of `from`. Those that hold access rules (the "system."
// ones, where POSIX ACLs live) must all come over: without them the new file could let in
// someone the old one kept out, since the group bits then hold the ACL's mask. For the same
// reason `to` keeps none that `from` lacks, such as the ACL a new file takes from its folder's
// default ACL. The others come over as far as the system lets this user.
Status CopyAttributes(FileSystem& files, FileSystem::Handle from, FileSystem::Handle to,
                      AttributeRoom& room);

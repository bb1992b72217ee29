#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace e2e {

// A POSIX ACL as the kernel stores it (in system.posix_acl_access, or a folder's
// system.posix_acl_default): the owner may read and write, the account `reader` may read, the
// group and its mask read, others nothing.
inline std::string PosixAcl(uid_t reader) {
  struct Entry {
    std::uint16_t tag, permissions;
    std::uint32_t id;
  };
  const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                           {0x02, 4, reader},
                           {0x04, 4, 0xFFFFFFFF},
                           {0x10, 4, 0xFFFFFFFF},
                           {0x20, 0, 0xFFFFFFFF}};
  std::string acl(4, '\0');
  acl[0] = 2;  // the format's version, little-endian
  for (const Entry& entry : entries) {
    char bytes[8];
    std::memcpy(bytes, &entry.tag, 2);
    std::memcpy(bytes + 2, &entry.permissions, 2);
    std::memcpy(bytes + 4, &entry.id, 4);
    acl.append(bytes, sizeof bytes);
  }
  return acl;
}

}  // namespace e2e

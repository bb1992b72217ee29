// Extended attributes on a file system that holds many (tmpfs): every one carries over whole,
// the access rules of a POSIX ACL included, however long the list of their names.
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>

#include "e2e/on_disk_test_base.h"
#include "e2e/posix_acl.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

std::map<std::string, std::string> AttributesOf(const std::string& path) {
  std::map<std::string, std::string> attributes;
  std::string names(65536, '\0');
  const ssize_t listed = ::listxattr(path.c_str(), names.data(), names.size());
  if (listed < 0) return attributes;
  for (std::size_t at = 0; at < static_cast<std::size_t>(listed);) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    std::string value(65536, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (size >= 0) attributes[name] = value.substr(0, static_cast<std::size_t>(size));
  }
  return attributes;
}

TEST(AttributesOnDisk, ManyAttributesAndAnAclCarryOverWhole) {
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "/dev/shm is not writable here";
  const ScratchDir scratch("/dev/shm");
  const std::string work = scratch.path();
  const DirectoryPair directory = ScrambledDirectory();
  const std::string file = work + "/PHONES.DIR";
  WriteFile(file, directory.unsorted, 0640);
  // Their names alone take more than 4 KiB; one value is large.
  for (int n = 0; n < 120; ++n) {
    const std::string name = "user.quorvelt.attribute-with-a-long-name-" + std::to_string(n);
    const std::string value = n == 0 ? std::string(60000, 'v') : "value " + std::to_string(n);
    if (::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
      GTEST_SKIP() << "this file system takes no such attributes: " << std::strerror(errno);
    }
  }
  const std::string acl = PosixAcl(kNobodyUser);
  if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
  }
  const std::map<std::string, std::string> before = AttributesOf(file);
  ASSERT_GE(before.size(), 121u);
  std::size_t listed = 0;
  for (const auto& [name, value] : before) listed += name.size() + 1;
  ASSERT_GT(listed, 4096u);

  const ProcessResult result = RunQuorvelt(work, {"PHONES.DIR"}, "y");

  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  ASSERT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << HowItEnded(result);
  EXPECT_TRUE(SameBytes(ReadFile(file), directory.sorted));
  EXPECT_EQ(AttributesOf(file), before);
  // The group bits hold the ACL's mask: read only, as before.
  EXPECT_EQ(PermissionsOf(file), PermissionsOf(work + "/PHONES.OLD"));
}

}  // namespace
}  // namespace e2e

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "files/file_system_posix.h"
#include "forked_child.h"
#include "scratch_dir.h"

namespace {

constexpr uid_t kNobody = 65534;

// A process with other credentials than the file was opened with cannot name it by its
// descriptor alone, on any kernel; the link is then made through /proc and must reach the same
// file all the same.
TEST(PosixLinkHandle, LinksAFileOpenedUnderAnotherUser) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root can open a file as one user and link it as another";
  const e2e::ScratchDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0777), 0);
  const std::string file = scratch / "PHONES.DIR";
  const std::string backup = scratch / "PHONES.OLD";
  e2e::WriteFile(file, "old data", 0666);
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null, 0);
  ForkedChild child({null, null}, [&]() -> std::string {
    const int opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) return std::string("open: ") + std::strerror(errno);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      return std::string("setresuid: ") + std::strerror(errno);
    }
    PosixFileSystem files;
    const int linked = files.LinkHandle(opened, backup.c_str());
    return linked == 0 ? "linked" : std::string("link: ") + std::strerror(linked);
  });
  ::close(null);
  const std::optional<int> status = child.Wait();
  ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(child.Report(), "linked");
  struct stat original {
  }, linked{};
  ASSERT_EQ(::stat(file.c_str(), &original), 0);
  ASSERT_EQ(::stat(backup.c_str(), &linked), 0);
  EXPECT_EQ(linked.st_ino, original.st_ino);
  EXPECT_EQ(original.st_nlink, 2u);
}

}  // namespace

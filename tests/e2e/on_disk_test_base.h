#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/quorvelt_run.h"
#include "scratch_dir.h"

namespace e2e {

inline constexpr std::string_view kWorkFile = "TEMP$$$$.$$$";

// Confirmed runs on real files in a fresh working directory, with the answer on redirected
// standard input.
class OnDiskTest : public testing::Test {
 protected:
  void SetUp() override { MakeDirectory(work_); }

  std::string InWork(std::string_view name) const { return work_ + "/" + std::string(name); }
  ProcessResult Confirm(const std::string& argument) { return RunQuorvelt(work_, {argument}, "y"); }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  std::string work_ = scratch_ / "work";
};

inline dev_t DeviceOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_dev : 0;
}

// A folder on another file system than `work`'s to make scratch folders in, or, when the
// machine offers none this user may write in, why not (the test then skips, saying so).
struct OtherPlace {
  std::string base;
  std::string why_not;
};

inline OtherPlace OtherFileSystem(const std::string& work) {
  const std::string base = "/dev/shm";
  if (DeviceOf(base) == 0) return {"", "no second file system: there is no " + base};
  if (DeviceOf(base) == DeviceOf(work)) {
    return {"", "no second file system: " + base + " shares its file system with " + work};
  }
  if (::access(base.c_str(), W_OK | X_OK) != 0) {
    return {"", "no second file system to write in: " + base + ": " + std::strerror(errno)};
  }
  return {base, ""};
}

// What a run writes after its dialogue on a handled error, and on success.
inline std::string HandledError() { return std::string(kFileError) + "\r\n"; }
inline std::string Completed() { return "\r\n" + std::string(kComplete) + "\r\n"; }

}  // namespace e2e

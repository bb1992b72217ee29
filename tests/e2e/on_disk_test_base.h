#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/quorvelt_run.h"
#include "scratch_dir.h"

namespace e2e {

inline constexpr std::string_view kWorkFile = "TEMP$$$$.$$$";

// Confirmed runs on real files in a fresh working folder, with the answer on redirected
// standard input.
class OnDiskTest : public testing::Test {
 protected:
  void SetUp() override { MakeFolder(work_); }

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

// Runs whose directory file lies on another file system than the working folder: in
// `elsewhere_`, made under /dev/shm. Skipped, saying why, where the machine offers no such
// place that this user may write in.
class OtherFileSystemTest : public OnDiskTest {
 protected:
  void SetUp() override {
    OnDiskTest::SetUp();
    const std::string why_not = WhyNoOtherFileSystem();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    elsewhere_ = std::make_unique<ScratchDir>(kBase);
  }

  std::unique_ptr<ScratchDir> elsewhere_;

 private:
  static constexpr const char* kBase = "/dev/shm";

  std::string WhyNoOtherFileSystem() const {
    const std::string base = kBase;
    if (DeviceOf(base) == 0) return "no second file system: there is no " + base;
    if (DeviceOf(base) == DeviceOf(work_)) {
      return "no second file system: " + base + " shares its file system with " + work_;
    }
    if (::access(base.c_str(), W_OK | X_OK) != 0) {
      return "no second file system to write in: " + base + ": " + std::strerror(errno);
    }
    return "";
  }
};

// What a run writes after its dialogue on a handled error, and on success.
inline std::string HandledError() { return std::string(kFileError) + "\r\n"; }
inline std::string Completed() { return "\r\n" + std::string(kComplete) + "\r\n"; }

}  // namespace e2e

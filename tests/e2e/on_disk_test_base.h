#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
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

// Runs whose directory file lies on another file system than the working directory: in
// `elsewhere_`, made under /dev/shm. Skipped, saying so, where the machine has no such place.
class OtherFileSystemTest : public OnDiskTest {
 protected:
  void SetUp() override {
    OnDiskTest::SetUp();
    const std::string base = "/dev/shm";
    if (DeviceOf(base) == 0 || DeviceOf(base) == DeviceOf(work_)) {
      GTEST_SKIP() << "no second file system: " << base
                   << " is missing or shares its file system with " << work_;
    }
    elsewhere_ = std::make_unique<ScratchDir>(base);
  }

  std::unique_ptr<ScratchDir> elsewhere_;
};

// What a run writes after its dialogue on a handled error, and on success.
inline std::string HandledError() { return std::string(kFileError) + "\r\n"; }
inline std::string Completed() { return "\r\n" + std::string(kComplete) + "\r\n"; }

}  // namespace e2e

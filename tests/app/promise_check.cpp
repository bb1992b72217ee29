#include "promise_check.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/work_file.h"
#include "directory_images.h"
#include "program_output.h"

namespace {

using Tree = std::map<std::string, FakeFile>;

std::optional<FakeFile> At(const Tree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? std::nullopt : std::optional<FakeFile>(found->second);
}

bool HoldsSorted(const std::optional<FakeFile>& file, const std::optional<FakeFile>& original) {
  return file && original && file->kind == FakeFile::Kind::kRegular &&
         file->bytes == SortedDirectory(original->bytes);
}

}  // namespace

void ExpectPromiseKept(const Tree& before, const FakeFileSystem& after, const Promise& promise) {
  const Tree now = after.Snapshot();
  const std::string work = std::string(kHome) + std::string(TEMP_FILE_NAME);
  const std::optional<FakeFile> original = At(before, promise.directory);

  Tree others_before = before;
  Tree others_now = now;
  for (const std::string& own : {promise.directory, promise.backup, work}) {
    others_before.erase(own);
    others_now.erase(own);
  }
  for (const auto& [path, file] : others_before) {
    EXPECT_EQ(At(others_now, path), file) << path << " changed or vanished";
  }
  for (const auto& [path, file] : others_now) {
    EXPECT_TRUE(others_before.contains(path)) << path << " appeared";
  }

  switch (promise.directory_after) {
    case DirectoryAfter::kUnchanged:
      EXPECT_EQ(At(now, promise.directory), original) << "directory file changed";
      EXPECT_EQ(At(now, promise.backup), At(before, promise.backup)) << "backup changed";
      break;
    case DirectoryAfter::kSorted: {
      const std::optional<FakeFile> sorted = At(now, promise.directory);
      ASSERT_TRUE(original.has_value());
      EXPECT_TRUE(HoldsSorted(sorted, original)) << "directory file is not the sorted one";
      ASSERT_TRUE(sorted.has_value());
      EXPECT_EQ(sorted->permissions, original->permissions | 0200);
      EXPECT_NE(sorted->identity, original->identity) << "the old file was written in place";
      EXPECT_EQ(At(now, promise.backup), original) << "backup is not the old file";
      break;
    }
    case DirectoryAfter::kBackupAndWorkOnly:
      EXPECT_FALSE(At(now, promise.directory).has_value());
      EXPECT_EQ(At(now, promise.backup), original) << "backup is not the old file";
      break;
  }

  switch (promise.work_after) {
    case WorkAfter::kGone:
      EXPECT_FALSE(At(now, work).has_value()) << "work file left behind";
      break;
    case WorkAfter::kAsBefore:
      EXPECT_EQ(At(now, work), At(before, work)) << "work file touched";
      break;
    case WorkAfter::kKept:
      EXPECT_TRUE(At(now, work).has_value()) << "work file deleted";
      break;
    case WorkAfter::kKeptSorted:
      EXPECT_TRUE(HoldsSorted(At(now, work), original)) << "work file lost the sorted data";
      break;
  }
  EXPECT_EQ(after.OpenHandleCount(), 0) << "a file was left open";
}

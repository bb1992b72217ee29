#include "promise_check.h"

#include <gtest/gtest.h>

#include <optional>

#include "directory_images.h"
#include "rewrite/work_file_name.h"

namespace {

constexpr std::string_view kHome = "/home/user/";

// An absent name gives nullopt, and two nullopts compare equal, so a file missing both before and
// after counts as unchanged.
std::optional<MemoryFile> At(const Tree& tree, const std::string& path) {
  const auto found = tree.find(path);
  return found == tree.end() ? std::nullopt : std::optional<MemoryFile>(found->second);
}

bool HoldsSorted(const std::optional<MemoryFile>& file, const std::optional<MemoryFile>& original) {
  return file && original && file->kind == MemoryFile::Kind::kRegular &&
         file->bytes == SortedDirectory(original->bytes);
}

// The old version kept: the old file itself, or where no second name can be had a copy of it
// with its bits, owner and access rules; other attributes come over as far as the system lets.
bool IsOldVersion(const std::optional<MemoryFile>& file,
                  const std::optional<MemoryFile>& original) {
  if (!file || !original || file->identity == original->identity) return file == original;
  const auto access_rules = [](MemoryFile f) {
    std::erase_if(f.attributes, [](const auto& a) { return !a.first.starts_with("system."); });
    return f.attributes;
  };
  MemoryFile copy = *file;
  copy.identity = original->identity;
  copy.attributes = original->attributes;
  return copy == *original && access_rules(*file) == access_rules(*original);
}

}  // namespace

void ExpectPromiseKept(const Tree& before, const Tree& now, const Promise& promise) {
  const std::string work = std::string(kHome) + std::string(TEMP_FILE_NAME);
  const std::optional<MemoryFile> original = At(before, promise.directory);

  Tree others_before = before;
  Tree others_now = now;
  for (const std::string& own : {promise.directory, promise.backup, work}) {
    others_before.erase(own);
    others_now.erase(own);
  }
  EXPECT_EQ(others_now, others_before) << "a file the run had no business with changed";

  const std::optional<MemoryFile> named = At(now, promise.directory);
  const std::optional<MemoryFile> backup = At(now, promise.backup);
  switch (promise.directory_after) {
    case DirectoryAfter::kUnchanged:
      // After a backup copy took the name, the old version comes back as that copy.
      EXPECT_TRUE(IsOldVersion(named, original))
          << "directory file changed: " << testing::PrintToString(named);
      if (promise.backup_is_ours) {
        EXPECT_EQ(backup, At(before, promise.backup)) << "backup changed";
      }
      break;
    case DirectoryAfter::kSorted:
      ASSERT_TRUE(original.has_value());
      EXPECT_TRUE(HoldsSorted(named, original)) << "directory file is not the sorted one";
      ASSERT_TRUE(named.has_value());
      EXPECT_EQ(named->permissions, original->permissions | 0200);
      EXPECT_NE(named->identity, original->identity) << "the old file was written in place";
      EXPECT_TRUE(IsOldVersion(backup, original))
          << "backup is not the old file: " << testing::PrintToString(backup);
      break;
    case DirectoryAfter::kComplete:
      ASSERT_TRUE(original.has_value());
      EXPECT_TRUE(IsOldVersion(named, original) || HoldsSorted(named, original))
          << "the name holds neither the old nor the sorted file";
      // A backup this run made is the old file; where the sorted file took the backup name
      // first, the name still holds the old one.
      if (backup != At(before, promise.backup) && !IsOldVersion(backup, original)) {
        EXPECT_TRUE(IsOldVersion(named, original) && HoldsSorted(backup, original))
            << "a backup that is neither the old file nor, beside it, the sorted one";
      }
      break;
  }

  switch (promise.work_after) {
    case WorkAfter::kGone:
      EXPECT_FALSE(At(now, work).has_value()) << "work file left behind";
      break;
    case WorkAfter::kAsBefore:
      EXPECT_EQ(At(now, work), At(before, work)) << "work file touched";
      break;
    case WorkAfter::kAny:
      break;
  }
}

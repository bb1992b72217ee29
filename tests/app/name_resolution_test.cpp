#include "app/name_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/run_error.h"
#include "memory_file_system.h"

namespace {

struct ResolveCase {
  const char* title;
  std::string given;
  // Nothing when the name must be refused.
  std::optional<std::string> resolved;
};

void PrintTo(const ResolveCase& row, std::ostream* out) { *out << row.title; }

// The current directory is /home/user.
void MakeTree(MemoryFileSystem& files) {
  files.AddFile("phones.dir", {});
  files.AddFile("EXACT.DIR", {});
  files.AddFile("exact.dir", {});
  files.AddFile("twice.dir", {});
  files.AddFile("Twice.Dir", {});
  files.AddDirectory("sub");
  files.AddFile("sub/Phones.Dir", {});
  files.AddDirectory("shut");
  files.AddFile("shut/phones.dir", {});
  files.ChangeMode("shut", 0300);
  files.AddFile("\xC9t\xC9.dir", {});
  files.AddFile("\xE9t\xE9.dir", {});
}

class ResolveName : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveName, FindsTheFileTheNameMeans) {
  const ResolveCase& row = GetParam();
  MemoryFileSystem files;
  MakeTree(files);
  PathText resolved;
  const Status status = ::ResolveName(files, row.given, resolved);
  if (row.resolved) {
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(resolved.view(), *row.resolved);
  } else {
    ASSERT_FALSE(status.ok()) << "gave " << resolved.view();
    EXPECT_EQ(status.error().operation, Operation::kResolveName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResolveName,
    testing::Values(
        ResolveCase{"ExistsAsWritten", "EXACT.DIR", "EXACT.DIR"},
        ResolveCase{"OneMatchInAnotherCase", "PHONES.DIR", "phones.dir"},
        ResolveCase{"SeveralMatchesRefused", "TWICE.DIR", std::nullopt},
        ResolveCase{"NoMatchStaysAsWritten", "NONE.DIR", "NONE.DIR"},
        ResolveCase{"BackslashSeparates", "SUB\\PHONES.DIR", "sub/Phones.Dir"},
        ResolveCase{"RelativeStaysRelative", "..\\USER\\PHONES.DIR", "../user/phones.dir"},
        ResolveCase{"CurrentDirectoryKept", ".\\PHONES.DIR", "./phones.dir"},
        ResolveCase{"Absolute", "/HOME/USER/SUB/PHONES.DIR", "/home/user/sub/Phones.Dir"},
        ResolveCase{"MissingDirectoryStaysAsWritten", "NODIR\\PHONES.DIR", "NODIR/PHONES.DIR"},
        // Only ASCII letters match in another case; other bytes must be equal.
        ResolveCase{"OnlyAsciiLettersFolded", "\xC9T\xC9.DIR", "\xC9t\xC9.dir"},
        ResolveCase{"Empty", "", ""},
        // What cannot be listed cannot be matched, so nothing is assumed about its names.
        ResolveCase{"UnlistableFolderRefused", "SHUT\\PHONES.DIR", std::nullopt}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.title; });

}  // namespace

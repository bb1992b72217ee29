#include "app/name_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/run_error.h"
#include "fake_file_system.h"

namespace {

struct ResolveCase {
  const char* title;
  std::string given;
  // Nothing when the name must be refused.
  std::optional<std::string> resolved;
};

void PrintTo(const ResolveCase& row, std::ostream* out) { *out << row.title; }

// The current directory is /home/user.
FakeFileSystem Tree() {
  FakeFileSystem files;
  files.AddFile("phones.dir", {});
  files.AddFile("EXACT.DIR", {});
  files.AddFile("exact.dir", {});
  files.AddFile("twice.dir", {});
  files.AddFile("Twice.Dir", {});
  files.AddDirectory("sub");
  files.AddFile("sub/Phones.Dir", {});
  files.AddFile("\xC9t\xC9.dir", {});
  files.AddFile("\xE9t\xE9.dir", {});
  return files;
}

class ResolveName : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveName, FindsTheFileTheNameMeans) {
  const ResolveCase& row = GetParam();
  FakeFileSystem files = Tree();
  if (row.resolved) {
    EXPECT_EQ(::ResolveName(files, row.given), *row.resolved);
    return;
  }
  try {
    const std::string resolved = ::ResolveName(files, row.given);
    ADD_FAILURE() << "gave " << resolved;
  } catch (const RunError& error) {
    EXPECT_EQ(error.operation, Operation::kResolveName);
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
        ResolveCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.title; });

}  // namespace

#include "rewrite/name_resolution.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "memory_file_system.h"
#include "rewrite/run_error.h"
#include "text/ascii_upper.h"

namespace {

struct ResolveCase {
  const char* title;
  // As typed; the program shows and also tries it upper-cased.
  std::string typed;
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
  files.AddFolder("sub");
  files.AddFile("sub/Phones.Dir", {});
  files.AddFolder("shut");
  files.AddFile("shut/phones.dir", {});
  files.ChangeMode("shut", 0300);
  files.AddFile("\xC9t\xC9.dir", {});
  files.AddFile("\xE9t\xE9.dir", {});
  files.AddFolder("BOOK");
  files.AddFile("BOOK/phones.dir", {});
  files.AddFile("BOOK/PHONES.DIR", {});
  files.AddSymlink("link.dir", "sub/Phones.Dir");
}

class ResolveName : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveName, FindsTheFileTheNameMeans) {
  const ResolveCase& row = GetParam();
  MemoryFileSystem files;
  MakeTree(files);
  PathText resolved;
  ResolutionRoom room;
  const std::string shown = AsciiUpper(row.typed);
  const Status status = ::ResolveName(files, GivenName(row.typed, shown), resolved, room);
  if (row.resolved) {
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(resolved.view(), *row.resolved);
    // The look the resolution kept stands for one with links followed: the same answer.
    if (room.reached) {
      FileStatus followed;
      ASSERT_EQ(files.StatName(resolved.c_str(), true, followed), 0) << resolved.view();
      EXPECT_EQ(room.reached->identity, followed.identity);
      EXPECT_EQ(room.reached->type, followed.type);
    }
  } else {
    ASSERT_FALSE(status.ok()) << "gave " << resolved.view();
    EXPECT_EQ(status.error().operation, Operation::kResolveName);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ResolveName,
    testing::Values(
        ResolveCase{"ExistsAsWritten", "EXACT.DIR", "EXACT.DIR"},
        // Case twins: the spelling typed first, then the one shown, then any other.
        ResolveCase{"TwinAsTyped", "exact.dir", "exact.dir"},
        ResolveCase{"TwinAsShown", "Exact.Dir", "EXACT.DIR"},
        ResolveCase{"OneOfTwinsTyped", "twice.dir", "twice.dir"},
        ResolveCase{"TwinsNeitherTypedNorShownRefused", "TWICE.dir", std::nullopt},
        ResolveCase{"EachComponentByItself", "Book\\phones.dir", "BOOK/phones.dir"},
        ResolveCase{"OneMatchInAnotherCase", "PHONES.DIR", "phones.dir"},
        ResolveCase{"SeveralMatchesRefused", "TWICE.DIR", std::nullopt},
        ResolveCase{"NoMatchStaysAsTyped", "None.dir", "None.dir"},
        ResolveCase{"BackslashSeparates", "SUB\\PHONES.DIR", "sub/Phones.Dir"},
        ResolveCase{"AnyCaseAfterTypedAndShown", "Sub\\phones.dir", "sub/Phones.Dir"},
        ResolveCase{"LinkFollowed", "link.dir", "sub/Phones.Dir"},
        ResolveCase{"LinkFoundInAnyCaseFollowed", "LINK.DIR", "sub/Phones.Dir"},
        ResolveCase{"RelativeStaysRelative", "..\\USER\\PHONES.DIR", "../user/phones.dir"},
        ResolveCase{"CurrentDirectoryKept", ".\\PHONES.DIR", "./phones.dir"},
        ResolveCase{"Absolute", "/HOME/USER/SUB/PHONES.DIR", "/home/user/sub/Phones.Dir"},
        ResolveCase{"MissingDirectoryStaysAsWritten", "NODIR\\PHONES.DIR", "NODIR/PHONES.DIR"},
        // Only ASCII letters match in another case; other bytes must be equal.
        ResolveCase{"OnlyAsciiLettersFolded", "\xC9T\xC9.DIR", "\xC9t\xC9.dir"},
        ResolveCase{"Empty", "", ""},
        // What cannot be listed cannot be matched, so nothing is assumed about its names.
        ResolveCase{"UnlistableFolderRefused", "SHUT\\PHONES.DIR", std::nullopt},
        // Below a file nothing is looked for: the open tells why it is no name.
        ResolveCase{"BelowAFileStaysAsTyped", "phones.dir\\x.dir", "phones.dir/x.dir"},
        // A file is no folder: the separator after it changes what the name reaches.
        ResolveCase{"SeparatorAfterAFile", "exact.dir\\", "exact.dir/"},
        // A name longer than any the system takes, by a component or by a separator.
        ResolveCase{"TooLongRefused", std::string(PathText::kCapacity + 1, 'a'), std::nullopt},
        ResolveCase{"TooLongByItsLastSeparatorRefused",
                    std::string(PathText::kCapacity, 'a') + "\\", std::nullopt}),
    [](const testing::TestParamInfo<ResolveCase>& info) { return info.param.title; });

// The reason line names the name as far as the component refused, and no further.
TEST(ResolveNameRefusal, NamesTheNameUpToTheComponentRefused) {
  const struct {
    std::string typed;
    std::string named;
  } kRows[] = {{"SHUT\\PHONES.DIR", "shut/PHONES.DIR"}, {"TWICE.DIR\\X.DIR", "TWICE.DIR"}};
  for (const auto& row : kRows) {
    MemoryFileSystem files;
    MakeTree(files);
    PathText resolved;
    ResolutionRoom room;
    const std::string shown = AsciiUpper(row.typed);
    EXPECT_FALSE(::ResolveName(files, GivenName(row.typed, shown), resolved, room).ok());
    EXPECT_EQ(resolved.view(), row.named) << row.typed;
  }
}

TEST(GivenSpellings, ThatDoNotLineUpAreNotOneName) {
  MemoryFileSystem files;
  MakeTree(files);
  PathText resolved;
  ResolutionRoom room;
  // Cut by the shown one's components, the typed one would name another file: exact.dir.
  ASSERT_TRUE(::ResolveName(files, GivenName("exact.dir.old", "EXACT.DIR"), resolved, room).ok());
  EXPECT_EQ(resolved.view(), "EXACT.DIR");
}

struct LinkCase {
  const char* title;
  std::string given;
  // The name of the file the links reach, or of what is missing; nothing when refused.
  std::optional<std::string> followed;
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.title; }

class FollowLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(FollowLinks, ReachesTheFileTheLinksLeadTo) {
  const LinkCase& row = GetParam();
  MemoryFileSystem files;
  files.AddFolder("data");
  files.AddFile("data/PHONES.DIR", {});
  files.AddSymlink("LINK.DIR", "data/PHONES.DIR");
  files.AddSymlink("data/SAME.DIR", "PHONES.DIR");
  files.AddSymlink("CHAIN.DIR", "data/SAME.DIR");
  files.AddSymlink("ABS.DIR", "/home/user/data/PHONES.DIR");
  files.AddSymlink("data/UP.DIR", "../CHAIN.DIR");
  files.AddSymlink("GONE.DIR", "data/NONE.DIR");
  files.AddSymlink("LOOP.DIR", "LOOP.DIR");
  files.AddSymlink("L1.DIR", "data/PHONES.DIR");
  for (int n = 2; n <= 41; ++n) {
    // Built by appending: GCC 12 at -O3 takes "L" + std::string for an overlapping copy.
    std::string link = "L", target = "L";
    link += std::to_string(n);
    link += ".DIR";
    target += std::to_string(n - 1);
    target += ".DIR";
    files.AddSymlink(link, target);
  }
  PathText name;
  ASSERT_TRUE(name.Assign(row.given));
  ResolutionRoom room;
  const Status status = ::FollowLinks(files, name, room);
  if (row.followed) {
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(name.view(), *row.followed);
  } else {
    ASSERT_FALSE(status.ok()) << "gave " << name.view();
    EXPECT_EQ(status.error().condition, Condition::kLinkLoop);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, FollowLinks,
    testing::Values(LinkCase{"NoLink", "data/PHONES.DIR", "data/PHONES.DIR"},
                    LinkCase{"Link", "LINK.DIR", "data/PHONES.DIR"},
                    // As the system itself: 40 links in a row are followed, a 41st is not.
                    LinkCase{"FortyLinks", "L40.DIR", "data/PHONES.DIR"},
                    LinkCase{"FortyOneLinks", "L41.DIR", std::nullopt},
                    // A relative target counts from the folder that holds the link.
                    LinkCase{"Chain", "CHAIN.DIR", "data/PHONES.DIR"},
                    LinkCase{"ChainThroughTheParent", "data/UP.DIR", "data/../data/PHONES.DIR"},
                    LinkCase{"AbsoluteTarget", "ABS.DIR", "/home/user/data/PHONES.DIR"},
                    LinkCase{"Dangling", "GONE.DIR", "data/NONE.DIR"},
                    LinkCase{"Missing", "NONE.DIR", "NONE.DIR"},
                    LinkCase{"Loop", "LOOP.DIR", std::nullopt}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.title; });

}  // namespace

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_system_place.h"
#include "files/file_system.h"
#include "memory_file_system.h"

namespace {

class MemoryPlace final : public Place {
 public:
  MemoryPlace() { files_.AddFolder("/home/user/work"); }
  FileSystem& files() override { return files_; }
  std::string folder() const override { return "/home/user/work"; }
  bool MakeSymlink(std::string_view name, const char* target) override {
    files_.AddSymlink(*this / name, target);
    return true;
  }
  bool LockRecordsAsAnotherProgram(std::string_view name, bool for_writing) override {
    files_.LockRecordsByOtherProcess(*this / name, for_writing);
    return true;
  }

 private:
  MemoryFileSystem files_;
};

// The title becomes part of the test's name. The factory is called in SetUp, once for each test,
// and not when the tests are registered.
struct Implementation {
  const char* title;
  std::function<std::unique_ptr<Place>()> make;
};

// GoogleTest finds this by its name and prints the title where it would otherwise dump the
// parameter's bytes.
void PrintTo(const Implementation& row, std::ostream* out) { *out << row.title; }

class FileSystemContract : public testing::TestWithParam<Implementation> {
 protected:
  void SetUp() override { place_ = GetParam().make(); }

  FileSystem& files() { return place_->files(); }
  std::string At(std::string_view name) const { return *place_ / name; }

  // A new file with the bytes given, closed again.
  void Make(std::string_view name, std::string_view bytes) {
    FileSystem::Handle file = -1;
    // A failed assertion leaves only this helper: the test is marked failed but goes on. A name
    // that is already taken fails here too, since the mode refuses it.
    ASSERT_EQ(files().Open(At(name).c_str(), OpenMode::kCreateNew, file), 0);
    std::size_t put = 0;
    ASSERT_EQ(files().Write(
                  file, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, put),
              0);
    // The count is checked apart from the result, so a write that took only some of the bytes also
    // fails.
    ASSERT_EQ(put, bytes.size());
    ASSERT_EQ(files().Close(file), 0);
  }

  std::string Contents(std::string_view name) {
    FileSystem::Handle file = -1;
    if (files().Open(At(name).c_str(), OpenMode::kReadExisting, file) != 0) return "<none>";
    std::string text;
    std::uint8_t buffer[64];
    std::size_t got = 0;
    while (files().Read(file, buffer, got) == 0 && got != 0) {
      text.append(reinterpret_cast<const char*>(buffer), got);
    }
    EXPECT_EQ(files().Close(file), 0);
    return text;
  }

  // Describes a final link itself unless follow is set. On failure the check is recorded and the
  // status comes back as it was default-made.
  FileStatus Stat(std::string_view name, bool follow = false) {
    FileStatus status;
    EXPECT_EQ(files().StatName(At(name).c_str(), follow, status), 0) << name;
    return status;
  }

  // A set makes the order of listing irrelevant. The tests compare it with exact sets, so an
  // implementation must not report "." or "..".
  std::set<std::string> Names() {
    struct Collect final : FolderVisitor {
      std::set<std::string> names;
      bool Visit(std::string_view name) override {
        // Copied, because the view need not outlive the call.
        names.emplace(name);
        return true;
      }
    } collect;
    EXPECT_EQ(files().ListFolder(place_->folder().c_str(), collect), 0);
    return collect.names;
  }

  std::unique_ptr<Place> place_;
};

TEST_P(FileSystemContract, CreateNewMakesAPrivateFileAndNeverTakesAnExistingName) {
  FileSystem::Handle file = -1;
  ASSERT_EQ(files().Open(At("new").c_str(), OpenMode::kCreateNew, file), 0);
  FileStatus status;
  ASSERT_EQ(files().StatHandle(file, status), 0);
  EXPECT_EQ(status.type, FileType::kRegular);
  // Owner-only where the system has permission bits; writable where it has the attribute.
  if (place_->read_only_attribute_only()) {
    EXPECT_EQ(status.permissions, 0644u);
  } else {
    // The mask keeps the bits of group and others: 0600 leaves 0 and passes, 0640 leaves 040 and
    // fails.
    EXPECT_EQ(status.permissions & 077, 0u);
  }
  // The status by handle and the status by name must agree on which file this is.
  EXPECT_EQ(status.identity, Stat("new").identity);
  EXPECT_EQ(files().Close(file), 0);

  // Not an existing file, nor a link, dangling or not.
  EXPECT_EQ(files().Open(At("new").c_str(), OpenMode::kCreateNew, file), EEXIST);
  EXPECT_EQ(files().Open(At("absent").c_str(), OpenMode::kReadExisting, file), ENOENT);
  // Everything that needs no link has been checked by now, so a skip loses only the rest.
  if (!place_->MakeSymlink("dangling", "nowhere")) {
    GTEST_SKIP() << "this user cannot make symbolic links here";
  }
  // Following the link here would create "nowhere". The refusal shows that the link itself counts
  // as an existing name.
  EXPECT_EQ(files().Open(At("dangling").c_str(), OpenMode::kCreateNew, file), EEXIST);
  EXPECT_EQ(Stat("dangling").type, FileType::kSymlink);
  // The same name succeeds without following and fails with it, because only the target is
  // missing.
  FileStatus missing;
  EXPECT_EQ(files().StatName(At("dangling").c_str(), true, missing), ENOENT);
  // Reading without following refuses a final link.
  EXPECT_EQ(files().Open(At("dangling").c_str(), OpenMode::kReadNoFollow, file), ELOOP);
}

// A link's text comes back as stored, relative or not, whether or not it reaches anything.
TEST_P(FileSystemContract, ReadLinkGivesTheTextOfALinkAndOnlyOfALink) {
  Make("file", "f");
  if (!place_->MakeSymlink("relative", "sub/../file") ||
      !place_->MakeSymlink("absolute", At("nowhere").c_str())) {
    GTEST_SKIP() << "this user cannot make symbolic links here";
  }
  char target[64];
  std::size_t length = 0;
  ASSERT_EQ(files().ReadLink(At("relative").c_str(), target, length), 0);
  // The length bounds the text; nothing here relies on a terminating zero.
  EXPECT_EQ(std::string_view(target, length), "sub/../file");
  ASSERT_EQ(files().ReadLink(At("absolute").c_str(), target, length), 0);
  EXPECT_EQ(std::string_view(target, length), At("nowhere"));
  EXPECT_EQ(files().ReadLink(At("file").c_str(), target, length), EINVAL);
  EXPECT_EQ(files().ReadLink(At("absent").c_str(), target, length), ENOENT);
  // The text has 11 characters and the buffer 5: the call must refuse and not hand back a
  // shortened target.
  EXPECT_EQ(files().ReadLink(At("relative").c_str(), std::span<char>(target, 5), length),
            ENAMETOOLONG);
}

TEST_P(FileSystemContract, WritesReadBackAndTheEndReadsAsNothing) {
  Make("data", "header and entries");
  EXPECT_EQ(Contents("data"), "header and entries");
  FileSystem::Handle file = -1;
  ASSERT_EQ(files().Open(At("data").c_str(), OpenMode::kReadExisting, file), 0);
  std::uint8_t buffer[4];
  std::size_t put = 1;
  // Opened for reading only.
  EXPECT_EQ(files().Write(file, buffer, put), EBADF);
  // A handle opened only for reading is still enough to change permissions and to sync.
  EXPECT_EQ(files().SetPermissions(file, 0444), 0);
  // 0444 has to come back exactly on either kind of system, unlike the 0640 set next.
  EXPECT_EQ(Stat("data").permissions, 0444u);
  EXPECT_EQ(files().SetPermissions(file, 0640), 0);
  EXPECT_EQ(files().Sync(file), 0);
  EXPECT_EQ(files().Close(file), 0);
  // Where only the read-only attribute is kept, any owner-writable permissions give 0644.
  EXPECT_EQ(Stat("data").permissions, place_->read_only_attribute_only() ? 0644u : 0640u);
}

// The lock of one open file keeps every other open of it out, in this process as in another,
// and keeps no reader from its data.
TEST_P(FileSystemContract, ALockKeepsEveryOtherOpeningOut) {
  Make("held", "x");
  FileSystem::Handle first = -1, second = -1;
  ASSERT_EQ(files().Open(At("held").c_str(), OpenMode::kReadExisting, first), 0);
  ASSERT_EQ(files().Open(At("held").c_str(), OpenMode::kReadNoFollow, second), 0);
  EXPECT_EQ(files().Lock(first, OpenMode::kReadExisting), 0);
  EXPECT_EQ(files().Lock(second, OpenMode::kReadNoFollow), EWOULDBLOCK);
  std::uint8_t byte = 0;
  std::size_t got = 0;
  EXPECT_EQ(files().Read(second, std::span(&byte, 1), got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(Contents("held"), "x");
  EXPECT_EQ(files().Close(first), 0);
  EXPECT_EQ(files().Lock(second, OpenMode::kReadNoFollow), 0);
  EXPECT_EQ(files().Close(second), 0);
}

// Where the system has record locks, the lock takes one as strong as the handle's mode asks: a
// handle for reading is kept out only by another's lock for writing, one made to write by any
// record lock; that conflict is told apart from another handle's lock of the seam.
TEST_P(FileSystemContract, ALockMeetsOtherProgramsRecordLocksByItsAccess) {
  Make("read", "r");
  Make("written", "w");
  if (!place_->LockRecordsAsAnotherProgram("read", false) ||
      !place_->LockRecordsAsAnotherProgram("written", true)) {
    GTEST_SKIP() << "no record locks here";
  }
  FileSystem::Handle reading = -1, writing = -1, fresh = -1;
  ASSERT_EQ(files().Open(At("read").c_str(), OpenMode::kReadExisting, reading), 0);
  EXPECT_EQ(files().Lock(reading, OpenMode::kReadExisting), 0);
  ASSERT_EQ(files().Open(At("written").c_str(), OpenMode::kReadNoFollow, writing), 0);
  EXPECT_EQ(files().Lock(writing, OpenMode::kReadNoFollow), EACCES);
  // Refused, it holds neither lock: another handle meets only the other program's.
  FileSystem::Handle again = -1;
  ASSERT_EQ(files().Open(At("written").c_str(), OpenMode::kReadExisting, again), 0);
  EXPECT_EQ(files().Lock(again, OpenMode::kReadExisting), EACCES);
  EXPECT_EQ(files().Close(again), 0);
  ASSERT_EQ(files().Open(At("fresh").c_str(), OpenMode::kCreateNew, fresh), 0);
  ASSERT_TRUE(place_->LockRecordsAsAnotherProgram("fresh", false));
  EXPECT_EQ(files().Lock(fresh, OpenMode::kCreateNew), EACCES);
  for (const FileSystem::Handle each : {reading, writing, fresh}) EXPECT_EQ(files().Close(each), 0);
}

TEST_P(FileSystemContract, ASecondNameReachesTheSameFileAndNeverReplaces) {
  Make("old", "old data");
  Make("other", "other data");
  EXPECT_EQ(files().Link(At("old").c_str(), At("backup").c_str()), 0);
  // A copy would read the same, so identity and link count are what prove a second name.
  EXPECT_EQ(Stat("backup").identity, Stat("old").identity);
  EXPECT_EQ(Stat("old").link_count, 2u);
  EXPECT_EQ(files().Link(At("old").c_str(), At("other").c_str()), EEXIST);
  EXPECT_EQ(Contents("other"), "other data");
  // Renaming one name of a file over another of its names changes nothing.
  EXPECT_EQ(files().Rename(At("backup").c_str(), At("old").c_str(), RenameMode::kReplace), 0);
  EXPECT_EQ((std::set<std::string>{"backup", "old", "other"}), Names());
}

TEST_P(FileSystemContract, RenameReplacesRefusesOrExchangesAsAsked) {
  Make("a", "A");
  Make("b", "B");
  EXPECT_EQ(files().Rename(At("a").c_str(), At("b").c_str(), RenameMode::kNoReplace), EEXIST);
  EXPECT_EQ(Contents("a"), "A");
  const bool exchanges = place_->exchanges_names();
  // Where the system cannot trade two names, the call says so and changes nothing.
  EXPECT_EQ(files().Rename(At("a").c_str(), At("b").c_str(), RenameMode::kExchange),
            exchanges ? 0 : EINVAL);
  // After an exchange "a" holds B and "b" holds A; without one both keep what they had. The later
  // expectations follow from this.
  EXPECT_EQ(Contents("a"), exchanges ? "B" : "A");
  EXPECT_EQ(Contents("b"), exchanges ? "A" : "B");
  if (exchanges) {
    // An exchange needs both names to exist, and "c" does not yet.
    EXPECT_EQ(files().Rename(At("a").c_str(), At("c").c_str(), RenameMode::kExchange), ENOENT);
  }
  // What "a" held moves to "c" and then over "b". That is B after an exchange and A without one,
  // and "b" is the only name left.
  EXPECT_EQ(files().Rename(At("a").c_str(), At("c").c_str(), RenameMode::kNoReplace), 0);
  EXPECT_EQ(files().Rename(At("c").c_str(), At("b").c_str(), RenameMode::kReplace), 0);
  EXPECT_EQ(Contents("b"), exchanges ? "B" : "A");
  EXPECT_EQ((std::set<std::string>{"b"}), Names());
  struct None final : FolderVisitor {
    bool Visit(std::string_view) override { return true; }
  } none;
  // A file is not a folder, so the listing fails whatever the visitor would do.
  EXPECT_EQ(files().ListFolder(At("b").c_str(), none), ENOTDIR);
  EXPECT_EQ(files().Unlink(At("b").c_str()), 0);
  EXPECT_EQ(files().Unlink(At("b").c_str()), ENOENT);
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(files().SyncFolder(place_->folder().c_str()), 0);
}

// As with POSIX names, a file's own permissions do not guard its names: a read-only file's
// name is removed and replaced like any other, and the file keeps its permissions.
TEST_P(FileSystemContract, AReadOnlyFileGivesUpItsNamesLikeAnyOther) {
  Make("old", "old data");
  Make("new", "new data");
  FileSystem::Handle file = -1;
  ASSERT_EQ(files().Open(At("old").c_str(), OpenMode::kReadExisting, file), 0);
  ASSERT_EQ(files().SetPermissions(file, 0444), 0);
  // Closed before its name is replaced, because some systems refuse that for an open file.
  ASSERT_EQ(files().Close(file), 0);
  // The old file now has three names. The rename takes "old" from it and the unlink takes "spare",
  // so "backup" ends with a link count of 1.
  ASSERT_EQ(files().Link(At("old").c_str(), At("backup").c_str()), 0);
  ASSERT_EQ(files().Link(At("old").c_str(), At("spare").c_str()), 0);

  EXPECT_EQ(files().Rename(At("new").c_str(), At("old").c_str(), RenameMode::kReplace), 0);
  EXPECT_EQ(Contents("old"), "new data");
  EXPECT_EQ(files().Unlink(At("spare").c_str()), 0);
  EXPECT_EQ((std::set<std::string>{"backup", "old"}), Names());
  EXPECT_EQ(Contents("backup"), "old data");
  EXPECT_EQ(Stat("backup").permissions, 0444u);
  EXPECT_EQ(Stat("backup").link_count, 1u);
}

TEST_P(FileSystemContract, AttributesAndOwnerCarryOverWhereAllowed) {
  Make("from", "f");
  Make("to", "t");
  FileSystem::Handle from = -1, to = -1;
  ASSERT_EQ(files().Open(At("from").c_str(), OpenMode::kReadExisting, from), 0);
  ASSERT_EQ(files().Open(At("to").c_str(), OpenMode::kReadExisting, to), 0);
  const std::uint8_t value[] = {'v', 0, 'w'};
  const int set = files().SetAttribute(from, "user.quorvelt.test", value);
  if (set != ENOTSUP) {
    ASSERT_EQ(set, 0);
    char names[256];
    std::size_t length = 0;
    ASSERT_EQ(files().ListAttributes(from, names, length), 0);
    EXPECT_NE(std::string_view(names, length).find("user.quorvelt.test"), std::string_view::npos);
    char small[1];
    EXPECT_EQ(files().ListAttributes(from, small, length), ERANGE);
    std::uint8_t got[8];
    ASSERT_EQ(files().GetAttribute(from, "user.quorvelt.test", got, length), 0);
    EXPECT_EQ(std::string_view(reinterpret_cast<char*>(got), length), std::string_view("v\0w", 3));
    std::uint8_t tiny[1];
    EXPECT_EQ(files().GetAttribute(from, "user.quorvelt.test", tiny, length), ERANGE);
    ASSERT_EQ(files().SetAttribute(to, "user.quorvelt.test", std::span(got, length)), 0);
    ASSERT_EQ(files().GetAttribute(to, "user.quorvelt.test", got, length), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(files().RemoveAttribute(to, "user.quorvelt.test"), 0);
    EXPECT_EQ(files().GetAttribute(to, "user.quorvelt.test", got, length), ENODATA);
    EXPECT_EQ(files().RemoveAttribute(to, "user.quorvelt.test"), ENODATA);
  }
  const FileStatus status = Stat("from");
  EXPECT_EQ(files().SetOwner(to, status.owner, status.group), 0);
  EXPECT_EQ(files().SetOwner(to, FileSystem::kKeepId, FileSystem::kKeepId), 0);
  EXPECT_EQ(files().Close(from), 0);
  EXPECT_EQ(files().Close(to), 0);
}

// Where the system says it can, the name of an open file is replaced; where not, the rename
// says so and changes nothing, and the open file can still move aside to a free name.
TEST_P(FileSystemContract, TheNameOfAnOpenFileIsReplacedOnlyWhereTheSystemSaysSo) {
  Make("old", "old data");
  Make("new", "new data");
  FileSystem::Handle file = -1;
  ASSERT_EQ(files().Open(At("old").c_str(), OpenMode::kReadExisting, file), 0);
  // Asked while the name exists and the file is open, and before the rename whose result it
  // predicts.
  const bool replaces = files().ReplacesNamesOfOpenFiles(At("old").c_str());
  EXPECT_EQ(files().Rename(At("new").c_str(), At("old").c_str(), RenameMode::kReplace),
            replaces ? 0 : EBUSY);
  if (!replaces) {
    EXPECT_EQ(Contents("old"), "old data");
    EXPECT_EQ(Contents("new"), "new data");
    // Moving the open file aside frees its name, so the next rename has nothing to replace. Both
    // branches therefore end with the new data under "old".
    EXPECT_EQ(files().Rename(At("old").c_str(), At("aside").c_str(), RenameMode::kNoReplace), 0);
    EXPECT_EQ(files().Rename(At("new").c_str(), At("old").c_str(), RenameMode::kReplace), 0);
    EXPECT_EQ(Contents("aside"), "old data");
  }
  EXPECT_EQ(Contents("old"), "new data");
  EXPECT_EQ(files().Close(file), 0);
}

// A second name made through the handle names the file that was opened, whatever file the
// first name has come to reach meanwhile; a file with no name left cannot get one back.
TEST_P(FileSystemContract, ALinkByHandleNamesTheOpenedFile) {
  Make("old", "old data");
  FileSystem::Handle file = -1;
  ASSERT_EQ(files().Open(At("old").c_str(), OpenMode::kReadExisting, file), 0);
  // This spare name keeps the opened file linked once "old" is taken from it. Without it, the link
  // by handle below would fail with ENOENT.
  ASSERT_EQ(files().Link(At("old").c_str(), At("spare").c_str()), 0);
  Make("saved", "saved data");
  // Puts another file under the first name while the handle still refers to the old one.
  const int saved = files().Rename(At("saved").c_str(), At("old").c_str(), RenameMode::kReplace);
  if (!files().ReplacesNamesOfOpenFiles(At("old").c_str())) {
    // The system keeps the name of an open file: the save itself is refused.
    EXPECT_EQ(saved, EBUSY);
    EXPECT_EQ(Contents("old"), "old data");
    EXPECT_EQ(files().Close(file), 0);
    return;
  }
  ASSERT_EQ(saved, 0);
  const int linked = files().LinkHandle(file, At("backup").c_str());
  // ENOSYS means the system offers no link by handle, and there is then nothing more to check.
  if (linked != ENOSYS) {
    ASSERT_EQ(linked, 0);
    EXPECT_EQ(Contents("backup"), "old data");
    EXPECT_EQ(Contents("old"), "saved data");
    // Like a link by name, this never replaces: "old" now belongs to the saved file.
    EXPECT_EQ(files().LinkHandle(file, At("old").c_str()), EEXIST);
    // "spare" and "backup" are the opened file's last two names. With both gone only the handle
    // reaches it, and a new name is refused.
    ASSERT_EQ(files().Unlink(At("spare").c_str()), 0);
    ASSERT_EQ(files().Unlink(At("backup").c_str()), 0);
    EXPECT_EQ(files().LinkHandle(file, At("again").c_str()), ENOENT);
  }
  EXPECT_EQ(files().Close(file), 0);
}

// GoogleTest builds test names from the titles, so they must differ and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Implementations, FileSystemContract,
    testing::Values(Implementation{kSystemPlaceTitle, [] { return MakeSystemPlace(); }},
                    Implementation{"Memory", [] { return std::make_unique<MemoryPlace>(); }}),
    [](const testing::TestParamInfo<Implementation>& info) { return info.param.title; });

}  // namespace

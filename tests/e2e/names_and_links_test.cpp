// Which file a name reaches on disk (case twins, symbolic links), what the run then says on
// standard error, and the bytes and attributes it carries over.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

std::string LinkText(const std::string& path) {
  char target[4096];
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
  return length < 0 ? std::string("<no link>")
                    : std::string(target, static_cast<std::size_t>(length));
}

struct TwinCase {
  const char* label;
  std::vector<std::string> on_disk;
  std::string argument;
  // The one that is sorted; empty when the run is refused.
  std::string sorted;
  std::string backup;
};

void PrintTo(const TwinCase& twin, std::ostream* out) { *out << twin.label; }

class CaseTwins : public OnDiskTest, public testing::WithParamInterface<TwinCase> {};

// The name as typed first, then as shown, then its one match in any case; the screen shows
// it upper-cased whichever file it reaches.
TEST_P(CaseTwins, SortTheFileTheUserMeans) {
  const TwinCase& twin = GetParam();
  for (const std::string& name : twin.on_disk) WriteFile(InWork(name), directory_.unsorted);

  const ProcessResult result = Confirm(twin.argument);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, Upper(twin.argument));
  ASSERT_TRUE(after) << result.output;
  std::vector<std::string> names = twin.on_disk;
  if (twin.sorted.empty()) {
    EXPECT_TRUE(after->starts_with(HandledError())) << result.output;
    EXPECT_EQ(result.errors, "quorvelt: " + twin.argument +
                                 ": more than one file has this name in another letter case: "
                                 "give the name as it is on disk\n");
  } else {
    EXPECT_EQ(*after, Completed());
    EXPECT_EQ(result.errors, "");
    names.push_back(twin.backup);
  }
  for (const std::string& name : twin.on_disk) {
    EXPECT_TRUE(SameBytes(ReadFile(InWork(name)),
                          name == twin.sorted ? directory_.sorted : directory_.unsorted))
        << name;
  }
  std::ranges::sort(names);
  EXPECT_EQ(ListNames(work_), names);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, CaseTwins,
    testing::Values(
        TwinCase{"AsTyped", {"FILE.DIR", "file.dir"}, "file.dir", "file.dir", "file.OLD"},
        TwinCase{
            "AsTypedInUpperCase", {"FILE.DIR", "file.dir"}, "FILE.DIR", "FILE.DIR", "FILE.OLD"},
        TwinCase{"AsShown", {"FILE.DIR", "file.dir"}, "File.Dir", "FILE.DIR", "FILE.OLD"},
        TwinCase{"InAnyCase", {"File.dir"}, "file.DIR", "File.dir", "File.OLD"},
        TwinCase{"SeveralInAnyCase", {"File.dir", "file.Dir"}, "FILE.dir", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct LinkCase {
  const char* label;
  // Links made in order, each a name in the working folder and its text.
  std::vector<std::pair<std::string, std::string>> links;
};

void PrintTo(const LinkCase& link, std::ostream* out) { *out << link.label; }

class LinkedDirectoryFile : public OnDiskTest, public testing::WithParamInterface<LinkCase> {};

// The real file is sorted where it lies, with its backup beside it; every link stays the same
// link and reaches the sorted file.
TEST_P(LinkedDirectoryFile, IsSortedWhereItLies) {
  MakeFolder(InWork("book"));
  WriteFile(InWork("book/REAL.DIR"), directory_.unsorted);
  for (const auto& [name, text] : GetParam().links) {
    const std::string resolved_text = text == "<absolute>" ? InWork("book/REAL.DIR") : text;
    ASSERT_EQ(::symlink(resolved_text.c_str(), InWork(name).c_str()), 0);
  }
  const std::vector<std::string> names_before = ListNames(work_);
  std::vector<std::string> book_after = ListNames(InWork("book"));
  book_after.push_back("REAL.OLD");
  std::ranges::sort(book_after);

  const ProcessResult result = Confirm("phones.dir");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(SameBytes(ReadFile(InWork("book/REAL.DIR")), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(InWork("book/REAL.OLD")), directory_.unsorted));
  EXPECT_EQ(ListNames(InWork("book")), book_after);
  EXPECT_EQ(ListNames(work_), names_before);
  for (const auto& [name, text] : GetParam().links) {
    if (text != "<absolute>") {
      EXPECT_EQ(LinkText(InWork(name)), text) << name;
    }
    EXPECT_TRUE(SameBytes(ReadFile(InWork(name)), directory_.sorted)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedDirectoryFile,
    testing::Values(LinkCase{"IntoASubfolder", {{"phones.dir", "book/REAL.DIR"}}},
                    LinkCase{"AbsoluteTarget", {{"phones.dir", "<absolute>"}}},
                    // The second link lies in the subfolder and counts from there.
                    LinkCase{"Chain",
                             {{"book/SAME.DIR", "REAL.DIR"},
                              {"MIDDLE.DIR", "book/SAME.DIR"},
                              {"phones.dir", "MIDDLE.DIR"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// A link that reaches nothing is a missing file: nothing is created, the link stays.
TEST_F(OnDiskTest, DanglingLinkIsAMissingFile) {
  ASSERT_EQ(::symlink("book/NONE.DIR", InWork("PHONES.DIR").c_str()), 0);
  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, "PHONES.DIR");
  ASSERT_TRUE(after) << result.output;
  ASSERT_TRUE(after->starts_with(HandledError())) << result.output;
  EXPECT_TRUE(IsFatalReport(after->substr(HandledError().size()), "File not found"));
  EXPECT_EQ(result.errors, "quorvelt: book/NONE.DIR: No such file or directory\n");
  EXPECT_EQ(LinkText(InWork("PHONES.DIR")), "book/NONE.DIR");
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

// The work file lies in the current folder and cannot take a name on another file system.
TEST_F(OtherFileSystemTest, LinkToAFileOnAnotherFileSystemIsRefused) {
  const std::string real = *elsewhere_ / "PHONES.DIR";
  WriteFile(real, directory_.unsorted);
  ASSERT_EQ(::symlink(real.c_str(), InWork("PHONES.DIR").c_str()), 0);

  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), HandledError()) << result.output;
  EXPECT_EQ(result.errors, "quorvelt: " + real +
                               " is on another file system than the current folder: run "
                               "quorvelt from the file's own folder\n");
  EXPECT_TRUE(SameBytes(ReadFile(real), directory_.unsorted));
  EXPECT_EQ(ListNames(elsewhere_->path()), std::vector<std::string>{"PHONES.DIR"});
  EXPECT_EQ(LinkText(InWork("PHONES.DIR")), real);
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

struct ReasonCase {
  const char* label;
  std::vector<std::string> files;  // made with the unsorted directory in them
  std::string argument;
  std::string answer;
  std::string errors;  // standard error, all of it
};

void PrintTo(const ReasonCase& reason, std::ostream* out) { *out << reason.label; }

class ReasonOnStandardError : public OnDiskTest, public testing::WithParamInterface<ReasonCase> {};

// One line on standard error for a failed run, nothing for a run that sorted or was aborted;
// standard output is the same either way.
TEST_P(ReasonOnStandardError, SaysWhyOnlyWhenTheRunFailed) {
  const ReasonCase& reason = GetParam();
  for (const std::string& name : reason.files) WriteFile(InWork(name), directory_.unsorted);
  const ProcessResult result = RunQuorvelt(work_, {reason.argument}, reason.answer);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> after = AfterDialogue(result.output, Upper(reason.argument));
  ASSERT_TRUE(after) << result.output;
  if (reason.errors.empty()) {
    EXPECT_TRUE(*after == Completed() || *after == std::string(kAborted) + "\r\n") << *after;
  } else {
    EXPECT_TRUE(after->starts_with(HandledError())) << *after;
  }
  EXPECT_EQ(result.errors, reason.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReasonOnStandardError,
    testing::Values(
        ReasonCase{"Sorted", {"PHONES.DIR"}, "PHONES.DIR", "y", ""},
        ReasonCase{"Aborted", {"PHONES.DIR"}, "PHONES.DIR", "n", ""},
        ReasonCase{
            "Missing", {}, "PHONES.DIR", "y", "quorvelt: PHONES.DIR: No such file or directory\n"},
        ReasonCase{"NoDot",
                   {"PHONES"},
                   "PHONES",
                   "y",
                   "quorvelt: PHONES: the name has no '.', so there is no backup name for it\n"},
        ReasonCase{"BackupExists",
                   {"PHONES.DIR", "PHONES.OLD"},
                   "PHONES.DIR",
                   "y",
                   "quorvelt: PHONES.OLD exists (a backup from an earlier run): remove or rename "
                   "it to sort again\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// A name that really begins with byte 255 sorts among the empty entries, as it always has, and
// keeps its first byte.
TEST_F(OnDiskTest, NameBeginningWithByte255IsWrittenBackAsItWas) {
  const std::string marked_name = NamedEntry(
      "\xFF"
      "Mark",
      7);
  std::string file = FixtureHeader() + NamedEntry("ZED", 1) + marked_name + NamedEntry("ALPHA", 2);
  std::string expected = FixtureHeader() + NamedEntry("ALPHA", 2) + NamedEntry("ZED", 1);
  for (std::size_t k = 3; k < kEntries; ++k) {
    file += EmptyEntry();
    expected += EmptyEntry();
  }
  // After every blank name: bytes 1 to 24 decide, and "Mark" comes after blanks.
  expected += marked_name;
  WriteFile(InWork("PHONES.DIR"), file);

  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), expected));
}

// The new file keeps the old one's extended attributes, where the file system has them.
TEST_F(OnDiskTest, ExtendedAttributesAreKept) {
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  const std::string value = "kept by the sort";
  if (::setxattr(InWork("PHONES.DIR").c_str(), "user.note", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
  }
  const ProcessResult result = Confirm("PHONES.DIR");
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  ASSERT_EQ(AfterDialogue(result.output, "PHONES.DIR"), Completed()) << result.output;
  for (const char* name : {"PHONES.DIR", "PHONES.OLD"}) {
    char read_back[64] = {};
    const ssize_t size = ::getxattr(InWork(name).c_str(), "user.note", read_back, sizeof read_back);
    ASSERT_GE(size, 0) << name << ": " << std::strerror(errno);
    EXPECT_EQ(std::string(read_back, static_cast<std::size_t>(size)), value) << name;
  }
}

// A FIFO in the directory file's place is refused without being opened: a writer waiting for
// a reader is never let through.
TEST_F(OnDiskTest, FifoIsNeverOpened) {
  const std::string fifo = InWork("PHONES.DIR");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  std::atomic<bool> writer_through{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    writer_through = true;
    if (fd >= 0) ::close(fd);
  });

  const ProcessResult result = Confirm("PHONES.DIR");
  // Long enough for a writer let through by the run to get past its open.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const bool opened = writer_through;
  // Let the writer through ourselves, so that its thread ends.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);

  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_FALSE(opened) << "the run opened the FIFO";
  EXPECT_EQ(result.errors,
            "quorvelt: PHONES.DIR is not a regular file (a device, FIFO or socket)\n");
}

}  // namespace
}  // namespace e2e

// Runs under an address-space limit, from the least at which the program starts on: whatever
// the limit, and with a full disk on top, every run ends by itself with status 0 and the
// directory file's name holds the old file or the sorted one.
#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

constexpr rlim_t kPage = 4096;
// Beyond this even a sanitizer build would start; below it there is nothing to sweep.
constexpr rlim_t kMostTried = rlim_t{1} << 36;
// The sweep covers this much above the least limit, page by page, where the program's own
// needs begin.
constexpr rlim_t kSweptPages = 48;

ProcessResult RunUnder(const std::string& directory, const std::vector<std::string>& arguments,
                       const std::string& input, rlim_t space,
                       std::optional<rlim_t> file_size = std::nullopt) {
  ProcessRequest request = QuorveltRequest(directory, arguments);
  request.input = input;
  request.address_space_limit = space;
  request.file_size_limit = file_size;
  return RunProcess(request);
}

// The least address space in which the program starts and shows its usage, in pages; 0
// when it does not start even in the most tried.
rlim_t LeastThatStarts(const std::string& directory) {
  const auto starts = [&](rlim_t space) {
    const ProcessResult result = RunUnder(directory, {}, "", space);
    return result.ExitedWith(0) && result.output.find("Usage:") != std::string::npos;
  };
  if (!starts(kMostTried)) return 0;
  rlim_t low = 0, high = kMostTried / kPage;
  while (high - low > 1) {
    const rlim_t middle = low + (high - low) / 2;
    (starts(middle * kPage) ? high : low) = middle;
  }
  return high;
}

TEST_F(OnDiskTest, AnyAddressSpaceLimitKeepsThePromise) {
  const rlim_t least = LeastThatStarts(work_);
  if (least == 0 || least * kPage > (rlim_t{1} << 30)) {
    GTEST_SKIP() << "the program needs more address space than a limit can sensibly test "
                    "(a sanitizer build)";
  }
  int sorted = 0;
  for (rlim_t pages = least; pages < least + kSweptPages; ++pages) {
    for (const std::optional<rlim_t> file_size :
         {std::optional<rlim_t>(), std::optional<rlim_t>(14 * 1024)}) {
      for (const char* answer : {"y", "n"}) {
        SCOPED_TRACE(testing::Message() << pages * kPage / 1024 << " KB, answer " << answer
                                        << (file_size ? ", full disk" : ""));
        WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
        const ProcessResult result =
            RunUnder(work_, {"PHONES.DIR"}, answer, pages * kPage, file_size);
        ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
        const std::string now = ReadFile(InWork("PHONES.DIR"));
        if (result.output.ends_with(Completed())) {
          ++sorted;
          EXPECT_TRUE(SameBytes(now, directory_.sorted));
          EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), directory_.unsorted));
          ::unlink(InWork("PHONES.OLD").c_str());
        } else {
          EXPECT_TRUE(SameBytes(now, directory_.unsorted)) << result.output;
        }
        EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
      }
    }
  }
  // The program needs no more than what starts it: confirmed runs with room on the disk sort.
  EXPECT_EQ(sorted, static_cast<int>(kSweptPages));
}

}  // namespace
}  // namespace e2e

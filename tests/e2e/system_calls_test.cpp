// The system calls of a confirmed run on real files, as strace sees them: the flushes that the
// promise rests on happen, and in their place. The in-memory tests cannot see these.
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";

// The lines of the trace that name the calls the order rests on, in order.
std::vector<std::string> Steps(const std::string& trace) {
  std::vector<std::string> steps;
  std::istringstream lines(trace);
  const std::regex opened(R"re(^openat\(AT_FDCWD, "([^"]*)", [^)]*\)\s+=\s+(\d+))re");
  const std::regex call(
      R"re(^(fsync|linkat|rename|renameat2|unlink)\((\d+)?[^)]*\)\s+=\s+(-?\d+))re");
  std::map<std::string, std::string> names;  // descriptor -> name
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, opened)) {
      names[match[2]] = match[1];
    } else if (std::regex_search(line, match, call)) {
      const std::string what = match[1];
      if (what == "fsync") steps.push_back("fsync " + names[match[2]]);
      if (what != "fsync") steps.push_back(what);
    }
  }
  return steps;
}

TEST_F(OnDiskTest, FlushesTheWorkFileBeforeTheNamesMoveAndTheFolderAfter) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  ProcessRequest request = QuorveltRequest(work_, {"PHONES.DIR"});
  const std::string trace = scratch_ / "trace";
  request.argv.insert(
      request.argv.begin(),
      {kStrace, "-qq", "-e", "trace=openat,fsync,linkat,rename,renameat2,unlink", "-o", trace});
  request.input = "y";
  // A sanitizer build's leak check cannot run under a tracer.
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  const ProcessResult result = RunProcess(request);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  if (result.output.find(kComplete) == std::string::npos && !result.errors.empty()) {
    GTEST_SKIP() << "strace cannot trace here: " << result.errors;
  }
  ASSERT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  EXPECT_EQ(Steps(ReadFile(trace)),
            (std::vector<std::string>{"fsync TEMP$$$$.$$$", "linkat", "fsync .", "renameat2",
                                      "unlink", "fsync ."}))
      << ReadFile(trace);
}

}  // namespace
}  // namespace e2e

// The system calls of a confirmed run on real files, as strace sees them: the flushes that the
// promise rests on happen, and in their place. The in-memory tests cannot see these.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <sstream>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"
#include "e2e/traced_calls.h"

namespace e2e {
namespace {

// Whether this process may give an open file a second name by its descriptor alone (newer
// kernels, or a process that may read any folder), tried on a file of its own at `path`.
bool LinksByDescriptor(const std::string& path) {
  WriteFile(path, "probe");
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  const std::string linked = path + ".linked";
  const bool by_descriptor = ::linkat(file, "", AT_FDCWD, linked.c_str(), AT_EMPTY_PATH) == 0;
  ::close(file);
  return by_descriptor;
}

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
      // A link refused by one way of naming the file is tried by the other: no step yet.
      if (what == "linkat" && match[3] != "0") continue;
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

// No call whose answer an earlier one already gave: the standard streams looked at in one call,
// /dev/tty tried once where the run has no controlling terminal, the name looked at once where
// it is no link, the backup linked without a detour, and the directory read and the sorted one
// written in one call each.
TEST_F(OnDiskTest, MakesNoCallAnEarlierOneAnswered) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  const std::string trace = scratch_ / "trace";
  const ProcessResult result = RunProcess(Confirmed(work_, "PHONES.DIR", {"-o", trace}));
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  if (result.output.find(kComplete) == std::string::npos && !result.errors.empty()) {
    GTEST_SKIP() << "strace cannot trace here: " << result.errors;
  }
  ASSERT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  const std::vector<Call> calls = TracedCalls(ReadFile(trace));
  const bool by_descriptor = LinksByDescriptor(scratch_ / "probe");
  // Their descriptors, as "3", while open: a number closed may be given to another file.
  std::string directory, work;
  bool opened = false;
  std::map<std::string, int> counts;
  for (const Call& call : calls) {
    if (call.syscall == "close") {
      const std::string closed = call.text.substr(6, call.text.size() - 7);
      if (closed == directory) directory.clear();
      if (closed == work) work.clear();
    }
    if (call.text.find("F_GETFD") != std::string::npos) ++counts["F_GETFD"];
    if (call.text.find("\"/dev/tty\"") != std::string::npos) ++counts["/dev/tty"];
    // Where the kernel lets this test link a file by its descriptor alone, it lets the program
    // too, which so spares the walk through /proc.
    if (by_descriptor && call.text.find("/proc/self/fd/") != std::string::npos) {
      ++counts["links through /proc"];
    }
    if (call.syscall == "openat" && call.text.find("\"PHONES.DIR\"") != std::string::npos) {
      directory = call.result.substr(0, call.result.find(' '));
      opened = true;
    }
    if (call.syscall == "openat" && call.text.find("\"TEMP$$$$.$$$\"") != std::string::npos) {
      work = call.result.substr(0, call.result.find(' '));
    }
    if (!opened && call.syscall == "newfstatat" &&
        call.text.find("\"PHONES.DIR\"") != std::string::npos) {
      ++counts["looks before the open"];
    }
    if (!directory.empty() && call.text.starts_with("read(" + directory + ",")) ++counts["reads"];
    if (!work.empty() && call.text.starts_with("write(" + work + ",")) ++counts["writes"];
  }
  // Without a controlling terminal (as RunProcess starts it), /dev/tty answers ENXIO once.
  EXPECT_EQ(counts,
            (std::map<std::string, int>{
                {"/dev/tty", 1}, {"looks before the open", 1}, {"reads", 1}, {"writes", 1}}))
      << ReadFile(trace);
}

// Nothing of a run needs the heap, and the C++ runtime's start-up allocates nothing either (an
// exception pool, say): the C library's allocator is never set up, which would take a random
// key and grow the data segment.
TEST_F(OnDiskTest, NeverSetsUpTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer brings an allocator of its own";
#endif
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  const std::string trace = scratch_ / "trace";
  const ProcessResult result =
      RunProcess(Confirmed(work_, "PHONES.DIR", {"-e", "trace=brk,getrandom", "-o", trace}));
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  if (result.output.find(kComplete) == std::string::npos && !result.errors.empty()) {
    GTEST_SKIP() << "strace cannot trace here: " << result.errors;
  }
  std::vector<std::string> heap_calls;
  for (const Call& call : TracedCalls(ReadFile(trace))) {
    // The loader's own look at where the data segment ends.
    if (call.text != "brk(NULL)") heap_calls.push_back(call.text);
  }
  EXPECT_EQ(heap_calls, std::vector<std::string>{}) << ReadFile(trace);
}

}  // namespace
}  // namespace e2e

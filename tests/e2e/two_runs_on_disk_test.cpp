// Two real runs on one file, one held still at a chosen system call by strace while the
// other goes from start to end: the runs take turns, and the old data always survives.
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "e2e/on_disk_test_base.h"
#include "e2e/same_bytes.h"

namespace e2e {
namespace {

constexpr const char* kStrace = "/usr/bin/strace";

struct HeldCall {
  const char* title;
  // strace's options that hold the run at that call.
  std::vector<std::string> hold;
  // Whether the held run is the one that sorts: it is once it holds the lock.
  bool held_run_sorts;
  // What the run that does not sort says on standard error.
  std::string refusal;
};

void PrintTo(const HeldCall& row, std::ostream* out) { *out << row.title; }

class TwoRunsOnDisk : public OnDiskTest, public testing::WithParamInterface<HeldCall> {};

constexpr const char* kHoldFor = "delay_exit=3000000:when=1";

TEST_P(TwoRunsOnDisk, TakeTurnsAndKeepTheOldData) {
  if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const HeldCall& row = GetParam();
  WriteFile(InWork("PHONES.DIR"), directory_.unsorted);
  ProcessRequest held_request = QuorveltRequest(work_, {"PHONES.DIR"});
  std::vector<std::string> prefix = {kStrace, "-qq", "-o", "/dev/null"};
  prefix.insert(prefix.end(), row.hold.begin(), row.hold.end());
  held_request.argv.insert(held_request.argv.begin(), prefix.begin(), prefix.end());
  held_request.input = "y";
  // A sanitizer build's leak check cannot run under a tracer.
  held_request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");

  auto held = std::async(std::launch::async, [&] { return RunProcess(held_request); });
  // Long enough for the held run to reach its call; it is held three seconds there.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcessResult other = RunQuorvelt(work_, {"PHONES.DIR"}, "y");
  const ProcessResult held_result = held.get();
  if (held_result.errors.find("strace:") != std::string::npos &&
      held_result.output.find(kComplete) == std::string::npos &&
      held_result.errors.find("quorvelt:") == std::string::npos) {
    GTEST_SKIP() << "strace cannot trace here: " << held_result.errors;
  }

  ASSERT_TRUE(held_result.ExitedWith(0)) << HowItEnded(held_result);
  ASSERT_TRUE(other.ExitedWith(0)) << HowItEnded(other);
  const ProcessResult& sorter = row.held_run_sorts ? held_result : other;
  const ProcessResult& refused = row.held_run_sorts ? other : held_result;
  EXPECT_EQ(AfterDialogue(sorter.output, "PHONES.DIR"), Completed()) << HowItEnded(sorter);
  // Refused before its work file was made, the handler's deletion of it adds its report.
  EXPECT_TRUE(AfterDialogue(refused.output, "PHONES.DIR").value_or("").starts_with(HandledError()))
      << HowItEnded(refused);
  EXPECT_NE(refused.errors.find("quorvelt: " + row.refusal + "\n"), std::string::npos)
      << refused.errors;
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.DIR")), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(InWork("PHONES.OLD")), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "PHONES.OLD"}));
}

const std::string kBackupExists =
    "PHONES.OLD exists (a backup from an earlier run): remove or rename it to sort again";
const std::string kBeingSorted =
    "PHONES.DIR is in use by another run of quorvelt or another program: wait until it has ended "
    "and sort again";

// The three calls at which a run held still lost the old data before runs took turns: with
// the directory file open, with its lock, and making the work file.
INSTANTIATE_TEST_SUITE_P(
    Calls, TwoRunsOnDisk,
    testing::Values(HeldCall{"OpenedTheFile",
                             {"-P", "PHONES.DIR", "-e", "trace=openat", "-e",
                              std::string("inject=openat:") + kHoldFor},
                             false,
                             kBackupExists},
                    HeldCall{"LockedTheFile",
                             {"-e", "trace=flock", "-e", std::string("inject=flock:") + kHoldFor},
                             true,
                             kBeingSorted},
                    HeldCall{"MadeTheWorkFile",
                             {"-P", std::string(kWorkFile), "-e", "trace=openat", "-e",
                              std::string("inject=openat:") + kHoldFor},
                             true,
                             kBeingSorted}),
    [](const testing::TestParamInfo<HeldCall>& info) { return info.param.title; });

}  // namespace
}  // namespace e2e

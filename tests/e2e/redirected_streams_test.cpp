// Runs with standard input and output redirected, as in a script: the bytes written and what
// the run leaves on disk. No terminal takes part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e/dialogue_text.h"
#include "e2e/directory_fixture.h"
#include "e2e/quorvelt_run.h"
#include "e2e/same_bytes.h"
#include "scratch_dir.h"

namespace e2e {
namespace {

class RedirectedStreams : public testing::Test {
 protected:
  void SetUp() override {
    MakeFolder(work_);
    WriteFile(work_ + "/PHONES.DIR", directory_.unsorted);
  }

  // stdout goes to a file, as with "> out".
  ProcessResult Run(const std::vector<std::string>& arguments, ProcessRequest request) {
    const ProcessRequest base = QuorveltRequest(work_, arguments);
    request.argv = base.argv;
    request.folder = base.folder;
    request.output_path = scratch_ / "out";
    return RunProcess(request);
  }

  const DirectoryPair directory_ = ScrambledDirectory();
  ScratchDir scratch_;
  std::string work_ = scratch_ / "work";
};

// Every line ends with CR LF, and nothing else uses either byte.
bool LinesEndWithCrLf(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
  }
  return !bytes.empty() && bytes.back() == '\n';
}

struct AbortCase {
  const char* label;
  std::string argument;
};

void PrintTo(const AbortCase& abort, std::ostream* out) { *out << abort.label; }

class PipedAnswerN : public RedirectedStreams, public testing::WithParamInterface<AbortCase> {};

// printf n | quorvelt NAME > out
TEST_P(PipedAnswerN, WritesTheDialogueAsLinesWithoutScreenControl) {
  const std::string& argument = GetParam().argument;
  ProcessRequest request;
  request.input = "n";
  const ProcessResult result = Run({argument}, request);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);

  EXPECT_TRUE(LinesEndWithCrLf(result.output)) << result.output;
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "screen control in the output";
  // The whole name on one line, however long: redirected output never wraps.
  EXPECT_EQ(AfterDialogue(result.output, Upper(argument)), std::string(kAborted) + "\r\n")
      << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Names, PipedAnswerN,
                         testing::Values(AbortCase{"Short", "phones.dir"},
                                         AbortCase{"FillsTheLine", std::string(58, 'f') + ".dir"},
                                         AbortCase{"OneTooLong", std::string(59, 'o') + ".dir"},
                                         AbortCase{"LongerThanALine",
                                                   std::string(120, 'k') + ".dir"}),
                         [](const auto& info) { return std::string(info.param.label); });

struct NoAnswerCase {
  const char* label;
  std::string input;
};

void PrintTo(const NoAnswerCase& input, std::ostream* out) { *out << input.label; }

class InputWithoutAnswer : public RedirectedStreams,
                           public testing::WithParamInterface<NoAnswerCase> {};

// The input ends before a y or an n: the program ends quietly where it stood.
TEST_P(InputWithoutAnswer, EndsAfterTheQuestionTouchingNothing) {
  const std::string input_path = scratch_ / "in";
  WriteFile(input_path, GetParam().input);
  ProcessRequest request;
  request.input_path = input_path;
  const ProcessResult result = Run({"PHONES.DIR"}, request);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), "") << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputWithoutAnswer,
                         testing::Values(NoAnswerCase{"Empty", ""},
                                         NoAnswerCase{"OtherKeys", "x\r\nqabc 123\x1b[A\x03\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RedirectedStreams, NoArgumentWritesTheUsage) {
  const ProcessResult result = Run({}, ProcessRequest{});
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  const std::optional<std::string> notice = BannerNotice(result.output);
  ASSERT_TRUE(notice) << result.output;
  EXPECT_EQ(result.output, RedirectedBanner(*notice) + "\r\n" + std::string(kUsageLine) +
                               "\r\n\r\n" + std::string(kUsageDetail) + "\r\n");
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

// Without standard input the run ends at the question, as at the end of any input.
TEST_F(RedirectedStreams, ClosedInputEndsTheRunTouchingNothing) {
  ProcessRequest request;
  request.close_input = true;
  const ProcessResult result = Run({"PHONES.DIR"}, request);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_EQ(AfterDialogue(result.output, "PHONES.DIR"), "") << result.output;
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), std::vector<std::string>{"PHONES.DIR"});
}

// Started without standard output, the program must not let a file it opens take that stream's
// place, or its messages would land in the user's directory. The handler's line is written
// while the directory file is still open: here the work file's name is taken by a directory.
TEST_F(RedirectedStreams, ClosedOutputKeepsMessagesOutOfTheFiles) {
  ProcessRequest request = QuorveltRequest(work_, {"PHONES.DIR"});
  request.input = "y";
  request.close_output_and_errors = true;
  MakeFolder(work_ + "/TEMP$$$$.$$$");
  const ProcessResult failed = RunProcess(request);
  ASSERT_TRUE(failed.ExitedWith(0)) << HowItEnded(failed);
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "TEMP$$$$.$$$"}));

  ASSERT_EQ(::rmdir((work_ + "/TEMP$$$$.$$$").c_str()), 0);
  const ProcessResult sorted = RunProcess(request);
  ASSERT_TRUE(sorted.ExitedWith(0)) << HowItEnded(sorted);
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.OLD"), directory_.unsorted));
  EXPECT_EQ(ListNames(work_), (std::vector<std::string>{"PHONES.DIR", "PHONES.OLD"}));
}

// A failed write of a message is ignored: the run goes on and sorts.
TEST_F(RedirectedStreams, OutputNobodyReadsDoesNotStopTheRun) {
  ProcessRequest request = QuorveltRequest(work_, {"PHONES.DIR"});
  request.input = "y";
  request.output_unread = true;
  const ProcessResult result = RunProcess(request);
  ASSERT_TRUE(result.ExitedWith(0)) << HowItEnded(result);
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.OLD"), directory_.unsorted));
}

// Once the files are in order, a termination signal is no longer held: a run stuck writing
// its last message to a full pipe still ends when told to, its sort complete.
TEST_F(RedirectedStreams, ASignalEndsARunStuckOnAFullPipeAfterTheSort) {
  // How much the run writes before its last message, from a run on a copy.
  const std::string copy = scratch_ / "copy";
  MakeFolder(copy);
  WriteFile(copy + "/PHONES.DIR", directory_.unsorted);
  const ProcessResult plain = RunQuorvelt(copy, {"PHONES.DIR"}, "y");
  const std::size_t before_last = plain.output.rfind("\r\n" + std::string(kComplete));
  ASSERT_NE(before_last, std::string::npos) << HowItEnded(plain);

  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(output[1], F_SETPIPE_SZ, 4096), 4096);
  // Full but for what the run writes before its last message.
  const std::string filler(4096 - before_last, 'f');
  ASSERT_EQ(::write(output[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
  WriteFile(scratch_ / "answer", "y");

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int input = ::open((scratch_ / "answer").c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (input < 0 || null < 0 || ::setsid() < 0 || ::chdir(work_.c_str()) != 0) ::_exit(127);
    ::dup2(input, 0);
    ::dup2(output[1], 1);
    ::dup2(null, 2);
    ::execl(QUORVELT_BINARY, QUORVELT_BINARY, "PHONES.DIR", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  const auto waited = [&](std::chrono::milliseconds limit, int& status) {
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
      if (::waitpid(child, &status, WNOHANG) == child) return true;
    }
    return false;
  };
  int status = 0;
  // The sort completes; the run then waits for room in the pipe.
  EXPECT_FALSE(waited(std::chrono::milliseconds(500), status)) << "the run did not wait";
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.DIR"), directory_.sorted));
  EXPECT_TRUE(SameBytes(ReadFile(work_ + "/PHONES.OLD"), directory_.unsorted));

  ::kill(child, SIGTERM);
  const bool ended = waited(std::chrono::seconds(3), status);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ::close(output[0]);
  EXPECT_TRUE(ended) << "SIGTERM was still held after the sort";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

}  // namespace
}  // namespace e2e

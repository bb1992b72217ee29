/*
 * Builds run requests for the program under test and words their results for failure messages;
 * RunQuorvelt starts from QuorveltRequest, which tests also call directly when they must set
 * limits or streams before RunProcess.
 */
#include "e2e/quorvelt_run.h"

#include <sys/wait.h>

#include "scratch_dir.h"

namespace e2e {

ProcessRequest QuorveltRequest(const std::string& directory,
                               const std::vector<std::string>& arguments) {
  ProcessRequest request;
  request.argv = {QUORVELT_BINARY};
  request.argv.insert(request.argv.end(), arguments.begin(), arguments.end());
  request.folder = directory;
  return request;
}

ProcessResult RunQuorvelt(const std::string& directory, const std::vector<std::string>& arguments,
                          const std::string& input) {
  ProcessRequest request = QuorveltRequest(directory, arguments);
  request.input = input;
  return RunProcess(request);
}

std::string CopyOfProgram(const std::string& directory) {
  const std::string copy = directory + "/quorvelt";
  // Mode 0755 lets accounts other than the file's owner execute the copy.
  WriteFile(copy, ReadFile(QUORVELT_BINARY), 0755);
  return copy;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    // Comparing byte ranges keeps the locale out of it: "a1.dir" gives "A1.DIR", and UTF-8
    // multibyte characters stay intact.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string HowItEnded(const ProcessResult& result) {
  std::string text;
  // Tested first, so a timeout is named whatever the wait status holds.
  if (result.timed_out) {
    text = "timed out";
  } else if (WIFEXITED(result.wait_status)) {
    text = "exit status " + std::to_string(WEXITSTATUS(result.wait_status));
  } else if (WIFSIGNALED(result.wait_status)) {
    text = "ended by signal " + std::to_string(WTERMSIG(result.wait_status));
  }
  return text + "\nstdout:\n" + result.output + "\nstderr:\n" + result.errors;
}

}  // namespace e2e

/*
 * Turns strace's output into a list of calls and builds the run to be traced. The cut to the calls
 * after a file's opening filters the fully parsed list, so its occurrence numbers still count from
 * the start of the trace.
 */
#include "e2e/traced_calls.h"

#include <map>
#include <regex>
#include <sstream>

#include "e2e/quorvelt_run.h"

namespace e2e {

std::vector<Call> TracedCalls(const std::string& trace) {
  // Lines of another shape, such as signal notices, do not match and are skipped.
  static const std::regex shown(R"re(^(?:\d+ +)?([a-z0-9_]+)\((.*)\)\s+= (.*)$)re");
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, shown)) continue;
    const std::string syscall = match[1];
    calls.push_back(
        {syscall, ++seen[syscall], syscall + "(" + match[2].str() + ")", match[3].str()});
  }
  return calls;
}

std::string AimOf(const std::string& text) {
  const std::size_t open = text.find('(');
  // `openat(AT_FDCWD, "A", O_RDONLY)` gives `openat(AT_FDCWD, "A"`, while `close(3)` has no comma
  // and comes back whole.
  std::size_t end = text.find(", ", open);
  if (end != std::string::npos && text.compare(open + 1, 9, "AT_FDCWD,") == 0) {
    end = text.find(", ", end + 2);
  }
  return text.substr(0, end == std::string::npos ? text.size() : end);
}

std::vector<Call> CallsFromTheOpening(const std::string& trace, std::string_view name) {
  const std::string opening = "openat(AT_FDCWD, \"" + std::string(name) + "\"";
  std::vector<Call> calls;
  for (Call& call : TracedCalls(trace)) {
    // An empty list means the opening has not been met; once it is kept, later calls pass whatever
    // their text.
    if (calls.empty() && !call.text.starts_with(opening)) continue;
    if (call.syscall == "exit_group") break;
    calls.push_back(std::move(call));
  }
  return calls;
}

ProcessRequest Confirmed(const std::string& folder, std::string_view name,
                         std::vector<std::string> strace) {
  ProcessRequest request = QuorveltRequest(folder, {std::string(name)});
  if (!strace.empty()) {
    // The program's own arguments must follow strace's options.
    strace.insert(strace.begin(), {kStrace, "-qq"});
    request.argv.insert(request.argv.begin(), strace.begin(), strace.end());
  }
  request.input = "y";
  // A sanitizer build's leak check cannot run under a tracer.
  request.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  return request;
}

}  // namespace e2e

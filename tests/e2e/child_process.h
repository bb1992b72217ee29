#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One run of a program with its standard streams and limits set up as a test wants them.
struct ProcessRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string folder;             // the working folder; empty keeps the test's own
  // Standard input: these bytes through a pipe, else the file input_path, else /dev/null.
  std::optional<std::string> input;
  std::string input_path;
  // Standard output goes to this file when set; otherwise it is captured.
  std::string output_path;
  // Starts the program without these streams, as a caller that closed them would.
  bool close_input = false;
  bool close_output_and_errors = false;
  // Standard output is a pipe that nobody reads any more: every write to it fails.
  bool output_unread = false;
  std::optional<rlim_t> file_size_limit;
  // The address space the program may use, its own image and libraries included.
  std::optional<rlim_t> address_space_limit;
  // Runs where permission bits count: as the unprivileged account when the tests run as root.
  bool unprivileged = false;
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  std::vector<std::string> unset;        // names taken out of the environment
};

struct ProcessResult {
  int wait_status = 0;
  bool timed_out = false;
  std::string output;  // standard output, when captured
  std::string errors;  // standard error

  bool ExitedWith(int code) const;
};

// Without a controlling terminal (a session of its own), so nothing reaches the test's own
// terminal. A run that outlasts the limit is killed and reported as timed out.
ProcessResult RunProcess(const ProcessRequest& request,
                         std::chrono::milliseconds limit = std::chrono::seconds(10));

// The account that unprivileged runs use, when the tests run as root.
inline constexpr uid_t kNobodyUser = 65534;
inline constexpr gid_t kNobodyGroup = 65534;
bool RunningAsRoot();
// Whether an unprivileged run could enter the directory (its parents may be closed to it).
bool UnprivilegedCanEnter(const std::string& directory);

}  // namespace e2e

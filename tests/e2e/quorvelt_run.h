#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"

namespace e2e {

// A run of the built program in `directory` with these arguments; standard input and output
// are redirected (input from /dev/null unless the caller sets it, output captured).
ProcessRequest QuorveltRequest(const std::string& directory,
                               const std::vector<std::string>& arguments);

// The common case: a run on redirected streams answering with `input`.
ProcessResult RunQuorvelt(const std::string& directory, const std::vector<std::string>& arguments,
                          const std::string& input);

// A copy of the program in `directory` (which every user can reach), for runs under the
// unprivileged account, which may not reach the build tree.
std::string CopyOfProgram(const std::string& directory);

// The name as the program shows it: a to z raised, every other byte kept.
std::string Upper(std::string text);

// How a run ended, for a failure message.
std::string HowItEnded(const ProcessResult& result);

}  // namespace e2e

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/child_process.h"

namespace e2e {

inline constexpr const char* kStrace = "/usr/bin/strace";

// One system call of a traced run.
struct Call {
  std::string syscall;
  int occurrence = 0;  // the how-manieth call of this syscall since the program started
  std::string text;    // as traced, without its result
  std::string result;  // what it gave back, as traced ("?" where the run died in it)
};

// Each call in strace's output, numbered among the calls of its kind. A line may begin with
// the process's number, as strace -f writes it.
std::vector<Call> TracedCalls(const std::string& trace);

// What identifies a call at its entry, where strace has not yet shown what the call gives
// back: its first argument, and for a call relative to the working folder the name too.
std::string AimOf(const std::string& text);

// The calls from the opening of the file `name` up to the end of the run.
std::vector<Call> CallsFromTheOpening(const std::string& trace, std::string_view name);

// A run of the program as a user would start it in `folder` on `name`, answering y, under
// strace with these options where any are given.
ProcessRequest Confirmed(const std::string& folder, std::string_view name,
                         std::vector<std::string> strace);

}  // namespace e2e

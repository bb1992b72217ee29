#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pipe.h"

class PseudoTerminal;

// Where a child's standard streams go, and which terminal it controls. Standard error -1 is
// the test's own; controlling terminal -1: none at all.
struct ChildStreams {
  int input;
  int output;
  int errors = -1;
  int controlling_terminal = -1;
};

// All three streams on the terminal, which the child controls, as in a terminal window.
ChildStreams OnTerminal(const PseudoTerminal& terminal);

// What a child runs; the text it returns is its report to the test.
using ChildBody = std::function<std::string()>;

// A process forked from the test to lead a session of its own, with its standard streams as
// given and nothing else of the test's open, so that a stray pipe end cannot hide an end of
// input. It runs the body and ends with status 0; a body that becomes another program
// reports nothing. Killed, with its process group, when the object goes, unless it has been
// waited for to its end.
class ForkedChild {
 public:
  ForkedChild(const ChildStreams& streams, const ChildBody& body);
  ~ForkedChild();
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  pid_t pid() const { return pid_; }

  // The wait status once the child has ended, or with WUNTRACED once it has stopped; nothing
  // when the limit passes first. `meanwhile`, when given, runs between the looks: reading a
  // terminal, say, so that the child never blocks on a full one.
  std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(10),
                          int options = 0, const std::function<void()>& meanwhile = {});
  // Ends it by SIGKILL, its process group with it; the wait status.
  int Kill();
  // What the body reported; complete once the child has ended.
  std::string Report();
  // Waits, for a bounded time, until the child sleeps, so that a signal meets it inside its
  // blocking wait rather than on its way there. Best effort: without /proc the signal comes
  // a little earlier, which must work as well.
  void AwaitSleep() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  Pipe report_;
};

// A body that becomes the program argv[0] with exactly this environment (NAME=VALUE), in
// `directory` unless that is empty. The pointers execve needs are made here, before the fork,
// so that the child only calls what is safe after a fork.
ChildBody ExecBody(const std::vector<std::string>& argv,
                   const std::vector<std::string>& environment, const std::string& directory = "");

// A list of texts as execve takes it: pointers into the texts, then a null pointer.
std::vector<char*> ExecPointers(std::vector<std::string>& texts);

// In a forked child: reports what failed, with the reason errno gives, on standard error and
// ends the child with status 127. Only async-signal-safe calls.
[[noreturn]] void ChildFailed(const char* what);

#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forwarding_file_system.h"

// One call as the program made it; for calls on a handle, path is the name it was opened
// under.
struct CallRecord {
  FileCall kind;
  std::string path;
  std::string to;
  // The error number it gave, 0 for success.
  int error = 0;
  bool injected = false;

  // A line such as "link PHONES.DIR PHONES.OLD" or "read PHONES.DIR failed 5".
  std::string Describe() const;
  // Whether it only looks; such a call changes nothing.
  bool LooksOnly() const;
};

// Stands between the program and a file system and makes any call fail, or the run die: the
// seam's own fault injector, for every implementation behind it.
class FaultInjector final : public ForwardingFileSystem {
 public:
  explicit FaultInjector(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // Fails the nth call of a kind (counted from 1) with an error number, without making it.
  // A failing close still closes: the handle is gone whatever close gives.
  void FailNth(FileCall kind, int nth, int error);
  // Fails the nth call of any kind.
  void FailCallNumber(int nth, int error);
  // The process dies at the nth call, before making it: on_death runs (the test looks at the
  // disk as the kill left it), and every later call fails with EIO and changes nothing.
  void DieAtCallNumber(int nth, std::function<void()> on_death);
  // Told of every call before it is made: another process may act in between.
  std::function<void(const CallRecord&)> before_call;

  const std::vector<CallRecord>& Calls() const { return calls_; }
  bool Dead() const { return dead_; }

 private:
  int PassCall(const PassingCall& call, CallMaker make) override;

  struct Rule {
    bool any_kind;
    FileCall kind;
    int nth;
    int error;
  };

  // Records the call; gives the error it must fail with, 0 to make it.
  int Begin(FileCall kind, const std::string& path, const std::string& to = "");
  int End(int result);
  std::string NameOf(Handle file) const;

  std::vector<CallRecord> calls_;
  std::vector<Rule> rules_;
  std::map<FileCall, int> counts_;
  std::map<Handle, std::string> names_;
  int die_at_ = 0;
  std::function<void()> on_death_;
  bool dead_ = false;
};

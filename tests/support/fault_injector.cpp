#include "fault_injector.h"

#include <cerrno>

#include "allocation_counter.h"

std::string CallRecord::Describe() const {
  std::string text = std::string(FileCallName(kind)) + " " + path;
  if (!to.empty()) text += " " + to;
  if (error != 0) text += " failed " + std::to_string(error);
  return text;
}

bool CallRecord::LooksOnly() const { return NatureOf(kind) == CallNature::kLooks; }

void FaultInjector::FailNth(FileCall kind, int nth, int error) {
  rules_.push_back({false, kind, nth, error});
}

void FaultInjector::FailCallNumber(int nth, int error) {
  rules_.push_back({true, FileCall::kOpen, nth, error});
}

void FaultInjector::DieAtCallNumber(int nth, std::function<void()> on_death) {
  die_at_ = nth;
  on_death_ = std::move(on_death);
}

int FaultInjector::Begin(FileCall kind, const std::string& path, const std::string& to) {
  calls_.push_back({kind, path, to});
  const int number = static_cast<int>(calls_.size());
  const int nth = ++counts_[kind];
  if (!dead_ && number == die_at_) {
    dead_ = true;
    if (on_death_) on_death_();
  }
  if (dead_) {
    calls_.back().error = EIO;
    calls_.back().injected = true;
    return EIO;
  }
  if (before_call) before_call(calls_.back());
  for (const Rule& rule : rules_) {
    if (rule.any_kind ? rule.nth == number : rule.kind == kind && rule.nth == nth) {
      calls_.back().error = rule.error;
      calls_.back().injected = true;
      return rule.error;
    }
  }
  return 0;
}

int FaultInjector::End(int result) {
  const AllocationsUncounted uncounted;
  calls_.back().error = result;
  return result;
}

std::string FaultInjector::NameOf(Handle file) const {
  const auto found = names_.find(file);
  return found == names_.end() ? "?" : found->second;
}

// A question about the file system, not a call that can fail, is passed on as it is and never
// comes here.
int FaultInjector::PassCall(const PassingCall& call, CallMaker make) {
  if (call.count != nullptr) *call.count = 0;
  int injected = 0;
  {
    const AllocationsUncounted uncounted;
    // For a call on a handle, the name it was opened under, and the name it gives, if any.
    const char* const* given = call.names;
    const auto next = [&given] { return *given != nullptr ? *given++ : ""; };
    const std::string path = call.file != nullptr ? NameOf(*call.file) : next();
    std::string to = next();
    if (call.rename_mode != nullptr) {
      static constexpr const char* kModes[] = {"", " (no replace)", " (exchange)"};
      to += kModes[static_cast<int>(*call.rename_mode)];
    }
    injected = Begin(call.kind, path, to);
    // A failing close still closes: the handle is gone whatever close gives.
    if (call.kind == FileCall::kClose) names_.erase(*call.file);
  }
  if (call.kind == FileCall::kClose) {
    // A dead process closes nothing itself; its files go with it.
    if (dead_) return injected;
    const int result = make();
    return injected != 0 ? injected : End(result);
  }
  if (injected != 0) return injected;
  const int result = make();
  if (call.opened != nullptr && result == 0) {
    const AllocationsUncounted uncounted;
    names_[*call.opened] = call.names[0];
  }
  return End(result);
}

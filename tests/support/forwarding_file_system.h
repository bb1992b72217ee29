#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "files/file_system.h"

// The kinds of call the seam has, in the order of its list (QUORVELT_FILE_SYSTEM_CALLS). A
// question (kAsks) has a kind too but passes the wrappers unrecorded: it cannot fail.
enum class FileCall {
#define QUORVELT_KIND(call, ...) k##call,
  QUORVELT_FILE_SYSTEM_CALLS(QUORVELT_KIND, )
#undef QUORVELT_KIND
};

// Whether a call only looks, may change something, or asks a question that cannot fail.
enum class CallNature { kLooks, kChanges, kAsks };

namespace file_calls {

#define QUORVELT_KIND(call, ...) FileCall::k##call,
inline constexpr FileCall kKinds[] = {QUORVELT_FILE_SYSTEM_CALLS(QUORVELT_KIND, )};
#undef QUORVELT_KIND

#define QUORVELT_TRACE_NAME(call, trace, ...) trace,
inline constexpr const char* kNames[] = {QUORVELT_FILE_SYSTEM_CALLS(QUORVELT_TRACE_NAME, )};
#undef QUORVELT_TRACE_NAME

#define QUORVELT_NATURE(call, trace, nature, ...) CallNature::k##nature,
inline constexpr CallNature kNatures[] = {QUORVELT_FILE_SYSTEM_CALLS(QUORVELT_NATURE, )};
#undef QUORVELT_NATURE

// Each kind stands at its own place in every table, and no two calls are recorded alike.
constexpr bool TablesAgree() {
  constexpr std::size_t count = std::size(kKinds);
  if (std::size(kNames) != count || std::size(kNatures) != count) return false;
  for (std::size_t at = 0; at < count; ++at) {
    if (static_cast<std::size_t>(kKinds[at]) != at) return false;
    if (std::string_view(kNames[at]).empty()) return false;
    for (std::size_t other = 0; other < at; ++other) {
      if (std::string_view(kNames[other]) == kNames[at]) return false;
    }
  }
  return true;
}
static_assert(TablesAgree(), "the kinds, their names and the seam's list disagree");

// A name in the tree as a call takes it, its number among the call's names beside it.
template <int number>
struct TreeName {
  static_assert(number >= 0 && number < 2, "a call takes at most two names");
  static constexpr int kNumber = number;
  const char* text;
};
template <typename T>
inline constexpr bool kIsTreeName = false;
template <int number>
inline constexpr bool kIsTreeName<TreeName<number>> = true;

}  // namespace file_calls

// Its name in a record of calls, such as "pread".
constexpr const char* FileCallName(FileCall kind) {
  return file_calls::kNames[static_cast<std::size_t>(kind)];
}
constexpr CallNature NatureOf(FileCall kind) {
  return file_calls::kNatures[static_cast<std::size_t>(kind)];
}

// One call on its way through a wrapper, as the caller made it.
struct PassingCall {
  FileCall kind = FileCall::kOpen;
  // The handle it works on, if any; for an open, where the new handle goes.
  const FileSystem::Handle* file = nullptr;
  FileSystem::Handle* opened = nullptr;
  // The names in the tree it takes, in order.
  const char* names[2] = {};
  // Where it tells how many bytes it read, wrote or filled, if it does.
  std::size_t* count = nullptr;
  const RenameMode* rename_mode = nullptr;
};

// Makes one call on the inner file system: a reference to the caller's lambda, so that nothing
// is allocated.
class CallMaker {
 public:
  template <typename Make>
  explicit CallMaker(const Make& make)
      : make_(&make),
        call_([](const void* context) { return (*static_cast<const Make*>(context))(); }) {}
  int operator()() const { return call_(make_); }

 private:
  const void* make_;
  int (*call_)(const void*);
};

// Passes every call of the seam on to another file system, made once from the seam's list, for
// wrappers that change a part only: every call but a question passes PassCall on its way, and
// every name in the tree PassName.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

#define QUORVELT_NAME(number, name) \
  file_calls::TreeName<number> { name }
#define QUORVELT_STRIP(...) __VA_ARGS__
#define QUORVELT_FORWARD(call, trace, nature, result, parameters, arguments)    \
  result call parameters override {                                             \
    return Forward<CallNature::k##nature>(&FileSystem::call, FileCall::k##call, \
                                          QUORVELT_STRIP arguments);            \
  }
  QUORVELT_FILE_SYSTEM_CALLS(QUORVELT_FORWARD, QUORVELT_NAME)
#undef QUORVELT_FORWARD
#undef QUORVELT_STRIP
#undef QUORVELT_NAME

 protected:
  // Makes the call (make) and gives its result.
  virtual int PassCall(const PassingCall&, CallMaker make) { return make(); }
  // The name the inner file system is given for the call's name number `number`.
  virtual const char* PassName(int, const char* name) { return name; }

 private:
  template <typename Parameter, typename Argument>
  static void Note(PassingCall& passing, Argument& argument) {
    if constexpr (file_calls::kIsTreeName<Argument>) {
      passing.names[Argument::kNumber] = argument.text;
    } else if constexpr (std::is_same_v<Parameter, Handle>) {
      passing.file = &argument;
    } else if constexpr (std::is_same_v<Parameter, Handle&>) {
      passing.opened = &argument;
    } else if constexpr (std::is_same_v<Parameter, std::size_t&>) {
      passing.count = &argument;
    } else if constexpr (std::is_same_v<Parameter, RenameMode>) {
      passing.rename_mode = &argument;
    }
  }

  template <typename Argument>
  decltype(auto) Inward(Argument& argument) {
    if constexpr (file_calls::kIsTreeName<Argument>) {
      return PassName(Argument::kNumber, argument.text);
    } else {
      return (argument);
    }
  }

  template <CallNature nature, typename Result, typename... Parameters, typename... Arguments>
  Result Forward(Result (FileSystem::*call)(Parameters...), FileCall kind,
                 Arguments&&... arguments) {
    const auto make = [&] { return (inner_.*call)(Inward(arguments)...); };
    if constexpr (nature == CallNature::kAsks) {
      return make();
    } else {
      PassingCall passing;
      passing.kind = kind;
      (Note<Parameters>(passing, arguments), ...);
      return PassCall(passing, CallMaker(make));
    }
  }

  FileSystem& inner_;
};

static_assert(!std::is_abstract_v<ForwardingFileSystem>,
              "every call of the seam must be in its list (QUORVELT_FILE_SYSTEM_CALLS)");

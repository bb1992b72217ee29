#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/terminal_keys.h"

// Last: its capability macros (lines, columns and hundreds more) would rename anything after it.
// Only its declarations are used: the library itself is loaded at run time.
#include <term.h>

namespace {

// The terminal library is loaded only when a terminal needs its database. Linked in, it would
// cost every run its loading and its memory, the runs with redirected input too.
struct TerminalLibrary {
  decltype(&setupterm) setup;
  decltype(&tigetstr) string_capability;
  decltype(&del_curterm) free_terminal;
  TERMINAL** current;               // the library's cur_term
  const char* const* string_names;  // the library's strnames
};

template <typename Symbol>
Symbol Find(void* library, const char* name) {
  return reinterpret_cast<Symbol>(dlsym(library, name));
}

// Opened once and kept: a later load costs nothing more.
const TerminalLibrary* OpenTerminalLibrary() {
  static const TerminalLibrary* const opened = []() -> const TerminalLibrary* {
    void* library = dlopen(QUORVELT_TINFO_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static TerminalLibrary found{
        Find<decltype(&setupterm)>(library, "setupterm"),
        Find<decltype(&tigetstr)>(library, "tigetstr"),
        Find<decltype(&del_curterm)>(library, "del_curterm"),
        Find<TERMINAL**>(library, "cur_term"),
        Find<const char* const*>(library, "strnames"),
    };
    if (found.setup == nullptr || found.string_capability == nullptr ||
        found.free_terminal == nullptr || found.current == nullptr ||
        found.string_names == nullptr) {
      return nullptr;
    }
    return &found;
  }();
  return opened;
}

// A string capability's value, null when the entry has none.
const char* StringCapability(const TerminalLibrary& library, const char* capability) {
  const char* value = library.string_capability(capability);
  // tigetstr's "not a string capability" is the address -1.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return nullptr;
  return value;
}

// The keys found so far: the first `count` of the room.
struct KeyList {
  std::span<TerminalKey> room;
  std::size_t count = 0;
};

void Add(const TerminalLibrary& library, KeyList& keys, const char* capability) {
  const char* value = StringCapability(library, capability);
  if (value == nullptr) return;
  const std::optional<TerminalKey> key = MakeTerminalKey(capability, value);
  if (!key) return;
  const std::span<TerminalKey> found = keys.room.first(keys.count);
  const auto same_bytes = std::ranges::find_if(found, [&](const TerminalKey& other) {
    return std::ranges::equal(std::span(other.bytes, other.length),
                              std::span(key->bytes, key->length));
  });
  if (same_bytes == found.end()) {
    if (keys.count < keys.room.size()) keys.room[keys.count++] = *key;
  } else if (same_bytes->code == UNKNOWN_KEY_CODE) {
    same_bytes->code = key->code;
  }
}

}  // namespace

TerminalStrings LoadTerminalStrings(const char* terminal_name, std::span<TerminalKey> room) {
  TerminalStrings strings;
  strings.paste = ChoosePasteBrackets(terminal_name, nullptr, nullptr);
  if (terminal_name == nullptr || *terminal_name == '\0') return strings;
  const TerminalLibrary* library = OpenTerminalLibrary();
  if (library == nullptr) return strings;
  // With a place for the error, a name that is not known gives an error status (-1), not a
  // message.
  int error = 0;
  if (library->setup(terminal_name, STDIN_FILENO, &error) != 0) {
    // Some refusals (a hardcopy terminal, say) still leave the entry loaded.
    if (*library->current != nullptr) library->free_terminal(*library->current);
    return strings;
  }
  KeyList keys{room};
  for (const char* const* name = library->string_names; *name != nullptr; ++name) {
    if ((*name)[0] == 'k') Add(*library, keys, *name);
  }
  // The entry's own capabilities (the modified cursor and editing keys among them) have their
  // names after those of the booleans and numbers; the cast is the one term.h's CUR makes.
  const auto* entry = reinterpret_cast<const TERMTYPE*>(*library->current);
  const std::size_t first_string = entry->ext_Booleans + entry->ext_Numbers;
  for (std::size_t i = 0; i < entry->ext_Strings; ++i) {
    const char* capability = entry->ext_Names[first_string + i];
    if (capability != nullptr && capability[0] == 'k') Add(*library, keys, capability);
  }
  strings.keys = room.first(keys.count);
  strings.paste = ChoosePasteBrackets(terminal_name, StringCapability(*library, "BE"),
                                      StringCapability(*library, "BD"));
  library->free_terminal(*library->current);
  return strings;
}

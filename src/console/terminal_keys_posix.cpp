#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/terminal_keys.h"

// Last: its capability macros (lines, columns and hundreds more) would rename anything after it.
#include <term.h>

namespace {

void Add(std::vector<TerminalKey>& keys, const char* capability) {
  const char* value = tigetstr(capability);
  // tigetstr's "not a string capability" is the address -1.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return;
  const std::optional<TerminalKey> key = MakeTerminalKey(capability, value);
  if (!key) return;
  const auto same_bytes = std::ranges::find_if(keys, [&](const TerminalKey& other) {
    return std::ranges::equal(std::span(other.bytes, other.length),
                              std::span(key->bytes, key->length));
  });
  if (same_bytes == keys.end()) {
    keys.push_back(*key);
  } else if (same_bytes->code == UNKNOWN_KEY_CODE) {
    same_bytes->code = key->code;
  }
}

}  // namespace

std::vector<TerminalKey> LoadTerminalKeys(const char* terminal_name) {
  std::vector<TerminalKey> keys;
  if (terminal_name == nullptr || *terminal_name == '\0') return keys;
  // With a place for the error, a name that is not known gives an error status (-1), not a
  // message.
  int error = 0;
  if (setupterm(terminal_name, STDIN_FILENO, &error) != 0) {
    // Some refusals (a hardcopy terminal, say) still leave the entry loaded.
    if (cur_term != nullptr) del_curterm(cur_term);
    return keys;
  }
  for (int i = 0; strnames[i] != nullptr; ++i) {
    if (strnames[i][0] == 'k') Add(keys, strnames[i]);
  }
  // The entry's own capabilities (the modified cursor and editing keys among them) have their
  // names after those of the booleans and numbers; the cast is the one term.h's CUR makes.
  const auto* entry = reinterpret_cast<const TERMTYPE*>(cur_term);
  const std::size_t first_string = entry->ext_Booleans + entry->ext_Numbers;
  for (std::size_t i = 0; i < entry->ext_Strings; ++i) {
    const char* capability = entry->ext_Names[first_string + i];
    if (capability != nullptr && capability[0] == 'k') Add(keys, capability);
  }
  del_curterm(cur_term);
  return keys;
}

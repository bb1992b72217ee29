#pragma once

#include <cstddef>
#include <span>

#include "console/key_decoder.h"
#include "console/paste_brackets.h"

// Room for the key strings of one terminal type: more than any entry of the database has.
inline constexpr std::size_t kMostTerminalKeys = 512;

// What the program takes from the terminal database for one terminal type.
struct TerminalStrings {
  // The key strings of the entry, each string once (a known key rather than an unknown one), in
  // the room given; those beyond it are left out.
  std::span<const TerminalKey> keys;
  // How to ask for pasted text to be marked, from the entry's BE and BD or by the type's name.
  PasteBrackets paste;
};

// The strings of the terminal type named terminal_name, as the system's terminal database has
// them. No keys, and silent, when the name is null, empty or not in the database, or there is
// no database; the paste marks then follow from the name alone. The terminal library allocates:
// it belongs to the start of a run.
TerminalStrings LoadTerminalStrings(const char* terminal_name, std::span<TerminalKey> room);

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The strings that ask a terminal to mark pasted text (bracketed paste) and to stop again. With
// the marks on, a paste arrives between ESC [ 200 ~ and ESC [ 201 ~, which the key decoder
// skips whole, so no pasted letter can answer the question. Plain data, so that a signal
// handler can write it.
struct PasteBrackets {
  static constexpr std::size_t kMaxLength = 31;
  char on[kMaxLength] = {};
  char off[kMaxLength] = {};
  std::uint8_t on_length = 0;
  std::uint8_t off_length = 0;

  // Without both strings the marks are never asked for.
  bool Known() const { return on_length > 0 && off_length > 0; }
  std::string_view On() const { return {on, on_length}; }
  std::string_view Off() const { return {off, off_length}; }
};

// What to send to the terminal type terminal_name. entry_on and entry_off are its terminal
// database entry's BE and BD strings, null where the entry (or the database) has none. Both
// present and plain (no padding, no parameters, short enough): those. Otherwise xterm's mode
// 2004, but only for the families of terminals known to read it (xterm, tmux, screen, rxvt and
// the newer emulators that follow xterm): a terminal that does not know the sequence may show
// it. Otherwise nothing.
PasteBrackets ChoosePasteBrackets(const char* terminal_name, const char* entry_on,
                                  const char* entry_off);

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "rewrite/given_name.h"

class Console;

// The command text in both its spellings, made once from the command tail as the platform
// holds it: leading blanks dropped (a leading tab kept), cut at a carriage return or byte 0.
// No length limit: a cut name would point at another file. The text as typed is the user's own
// spelling, in which the file is looked for first; the text as shown has a-z raised to A-Z,
// byte for byte as long, with its blanks and tabs in the same places.
//
// Its room is inside it where the text is short, as nearly every one is, and from malloc where
// not: no C++ allocation, so that nothing here can throw.
class CommandText {
 public:
  explicit CommandText(std::string_view tail);
  // The tail made of arguments joined by single blanks, as a POSIX shell gives them.
  explicit CommandText(std::span<const char* const> arguments);
  ~CommandText();
  CommandText(const CommandText&) = delete;
  CommandText& operator=(const CommandText&) = delete;

  // Whether there was the memory for the text; where not, it is empty.
  bool made() const { return made_; }
  std::string_view typed() const { return {typed_, length_}; }
  std::string_view shown() const { return {shown_, length_}; }
  // A stretch of the text as shown (a name taken from it), with each ASCII control byte as
  // "?": in a name written out, a control byte would end a line or steer the terminal.
  std::string_view Readable(GivenName part) const;

 private:
  // Takes room for a tail of `length` bytes and the spellings made from it; false without it.
  bool TakeRoom(std::size_t length);
  // Makes the spellings from the tail, which lies at the start of the room.
  void Prepare(std::size_t tail_length);

  static constexpr std::size_t kInlineLength = 256;
  char* room_ = inline_room_;
  bool made_ = false;
  const char* typed_ = inline_room_;
  char* shown_ = inline_room_;
  char* readable_ = inline_room_;
  std::size_t length_ = 0;
  char inline_room_[3 * kInlineLength] = {};
};

// The directory file name: the command text up to its first blank or tab, in both spellings.
// An empty command text writes the usage text and gives no name: the run ends there.
std::optional<GivenName> GetDirectoryName(Console& console, const CommandText& command_text);

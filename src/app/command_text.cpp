#include "app/command_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console/console.h"
#include "text/ascii_upper.h"
#include "text/text_part.h"

namespace {

std::string_view Prepared(std::string_view tail) {
  tail.remove_prefix(std::min(tail.find_first_not_of(' '), tail.size()));
  return tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
}

}  // namespace

CommandText::CommandText(std::string_view tail) {
  if (!TakeRoom(tail.size())) return;
  std::copy(tail.begin(), tail.end(), room_);
  Prepare(tail.size());
}

CommandText::CommandText(std::span<const char* const> arguments) {
  std::size_t length = 0;
  for (const char* argument : arguments) length += std::strlen(argument) + 1;
  if (length > 0) --length;
  if (!TakeRoom(length)) return;
  char* at = room_;
  for (const char* argument : arguments) {
    if (at != room_) *at++ = ' ';
    at = std::copy(argument, argument + std::strlen(argument), at);
  }
  Prepare(length);
}

CommandText::~CommandText() {
  if (room_ != inline_room_) std::free(room_);
}

bool CommandText::TakeRoom(std::size_t length) {
  if (length > kInlineLength) {
    // The tail, then its spellings as shown and as readable, each at most as long.
    if (length > std::numeric_limits<std::size_t>::max() / 3) return false;
    void* room = std::malloc(3 * length);
    if (room == nullptr) return false;
    room_ = static_cast<char*>(room);
  }
  made_ = true;
  return true;
}

void CommandText::Prepare(std::size_t tail_length) {
  const std::string_view typed = Prepared({room_, tail_length});
  const std::size_t capacity = std::max(tail_length, kInlineLength);
  typed_ = typed.data();
  length_ = typed.size();
  shown_ = room_ + capacity;
  readable_ = shown_ + capacity;
  for (std::size_t i = 0; i < length_; ++i) {
    shown_[i] = AsciiUpper(typed[i]);
    readable_[i] = IsAsciiControl(shown_[i]) ? '?' : shown_[i];
  }
}

std::string_view CommandText::Readable(GivenName part) const {
  const std::size_t at = static_cast<std::size_t>(part.shown().data() - shown_);
  return TextPart({readable_, length_}, at, part.size());
}

std::optional<GivenName> GetDirectoryName(Console& console, const CommandText& command_text) {
  if (command_text.shown().empty()) {
    console.GiveKeyboardBack();
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine("Usage: QUORVELT <directory file>");
    console.ConsoleWriteLine("");
    console.ConsoleWriteLine(" <directory file> = PROCOMM+ directory file name");
    return std::nullopt;
  }
  const GivenName text(command_text.typed(), command_text.shown());
  return text.Part(0, text.shown().find_first_of(" \t"));
}

#include "app/reason_line.h"

#include <cstring>

#include "files/name_separator.h"
#include "text/ascii_upper.h"
#include "text/text_part.h"

ReasonLine& ReasonLine::operator<<(std::string_view text) {
  const std::size_t room = sizeof bytes_ - 1 - length_;
  const std::size_t taken = text.size() < room ? text.size() : room;
  std::memcpy(bytes_ + length_, text.data(), taken);
  length_ += taken;
  return *this;
}

namespace {

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where a name is cut, at a character's start, so that the mark never splits a UTF-8 character:
// the end of the part kept before the mark, and the start of the part kept after it.
std::size_t HeadEnd(std::string_view text, std::size_t at) {
  while (at > 0 && IsContinuation(text[at])) --at;
  return at;
}
std::size_t TailStart(std::string_view text, std::size_t at) {
  while (at < text.size() && IsContinuation(text[at])) ++at;
  return at;
}

}  // namespace

void ReasonLine::AppendName(std::string_view name) {
  const std::size_t start = length_;
  if (name.size() <= kMaxName) {
    *this << name;
  } else {
    // Its start and its end, where the file's own name is, around the mark.
    const std::size_t kept = (kMaxName - kCutMark.size()) / 2;
    *this << name.substr(0, HeadEnd(name, kept)) << kCutMark
          << TextPart(name, TailStart(name, name.size() - kept));
  }
  for (std::size_t at = start; at < length_; ++at) {
    const auto byte = static_cast<unsigned char>(bytes_[at]);
    if (IsAsciiControl(bytes_[at])) bytes_[at] = '?';
    // The program works with "/" between folders; users see their platform's own.
    if (byte == '/') bytes_[at] = kShownSeparator;
  }
}

std::string_view ReasonLine::End() {
  bytes_[length_] = '\n';
  return {bytes_, length_ + 1};
}

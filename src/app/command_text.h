#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "rewrite/given_name.h"

class Console;

// The command text in both its spellings, made once from the command tail as the platform
// holds it: leading blanks dropped (a leading tab kept), cut at a carriage return or byte 0.
// No length limit: a cut name would point at another file. The text as typed is the user's own
// spelling, in which the file is looked for first; the text as shown has a-z raised to A-Z,
// byte for byte as long, with its blanks and tabs in the same places.
class CommandText {
 public:
  explicit CommandText(std::string_view tail);

  std::string_view typed() const { return typed_; }
  std::string_view shown() const { return shown_; }

 private:
  std::string typed_;
  std::string shown_;
};

// The directory file name: the command text up to its first blank or tab, in both spellings.
// An empty command text writes the usage text and gives no name: the run ends there.
std::optional<GivenName> GetDirectoryName(Console& console, const CommandText& command_text);

#include "app/access_notice.h"

#include <cstdint>

namespace {

ReasonLine& operator<<(ReasonLine& line, std::uint32_t number) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) line << std::string_view(&digits[--count], 1);
  return line;
}

bool PlainInShell(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("_./+,:@%-").find(c) != std::string_view::npos ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The name as a word that a shell takes as it is, for the commands to be pasted.
void AppendWord(ReasonLine& line, std::string_view name) {
  // A leading '-' would be taken for an option.
  if (name.starts_with('-')) line << "./";
  bool plain = !name.empty();
  for (const char c : name) plain = plain && PlainInShell(c);
  if (plain) {
    line.AppendName(name);
    return;
  }
  line << "'";
  for (std::size_t at = 0; at <= name.size();) {
    const std::size_t quote = name.find('\'', at);
    line.AppendName(name.substr(at, quote - at));
    if (quote == std::string_view::npos) break;
    line << "'\\''";
    at = quote + 1;
  }
  line << "'";
}

// The bits taken away as chmod gives them back: "g+r", "u+s,g+rxs,o+r".
void AppendBits(ReasonLine& line, unsigned bits) {
  struct Class {
    char who;
    unsigned shift;
    unsigned special;
  };
  constexpr Class kClasses[] = {{'u', 6, 04000}, {'g', 3, 02000}, {'o', 0, 0}};
  bool first = true;
  for (const Class& each : kClasses) {
    const unsigned access = (bits >> each.shift) & 07u;
    const bool special = (bits & each.special) != 0;
    if (access == 0 && !special) continue;
    if (!first) line << ",";
    first = false;
    line << std::string_view(&each.who, 1) << "+";
    if ((access & 04u) != 0) line << "r";
    if ((access & 02u) != 0) line << "w";
    if ((access & 01u) != 0) line << "x";
    if (special) line << "s";
  }
}

}  // namespace

std::string_view AccessNotice(const AccessChange& change, const RewriteNames& names,
                              ReasonLine& line) {
  if (!change.any()) return {};
  const std::string_view name = names.directory();
  line.Clear();
  line << "quorvelt: ";
  line.AppendName(name);
  if (change.owner_lost && change.group_lost) {
    line << ": its owner and group could not be kept (" << change.owner << ":" << change.group;
  } else if (change.owner_lost) {
    line << ": its owner could not be kept (" << change.owner;
  } else {
    line << ": its group could not be kept (" << change.group;
  }
  line << ")";
  const bool group_access = (change.bits_taken & 02070u) != 0;
  const bool others_access = (change.bits_taken & 07u) != 0;
  std::string_view joint = ", so ";
  if (change.owner_lost) {
    line << joint << "it is now yours (" << change.new_owner << ")";
    joint = " and ";
  }
  if (group_access && others_access) {
    line << joint << "the access of its group and of the others was taken away";
  } else if (group_access) {
    line << joint << "its group's access was taken away";
  } else if (others_access) {
    line << joint << "the others' access was taken away";
  }
  line << "; to give it back: ";
  if (change.owner_lost) {
    line << "chown " << change.owner;
    if (change.group_lost) line << ":" << change.group;
  } else {
    line << "chgrp " << change.group;
  }
  line << " ";
  AppendWord(line, name);
  if (change.bits_taken != 0) {
    line << " && chmod ";
    AppendBits(line, change.bits_taken);
    line << " ";
    AppendWord(line, name);
  }
  return line.End();
}

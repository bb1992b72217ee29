#include "console/paste_brackets.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMode2004On = "\x1b[?2004h";
constexpr std::string_view kMode2004Off = "\x1b[?2004l";

// Terminal type names by family, the part before the first "-" or ".": xterm-256color,
// rxvt-unicode, screen.xterm-256color, tmux-direct. Each family's emulators take mode 2004 or,
// in their oldest versions, read the sequence and ignore it.
constexpr std::string_view kMode2004Families[] = {
    "xterm",  "tmux",    "screen", "rxvt", "alacritty", "foot",    "kitty",  "st",
    "stterm", "konsole", "gnome",  "vte",  "putty",     "wezterm", "mintty",
};

// A string that can be sent as it is: no padding ($<..>), no parameters (%).
bool Plain(std::string_view text) {
  return !text.empty() && text.size() <= PasteBrackets::kMaxLength &&
         text.find("$<") == std::string_view::npos && text.find('%') == std::string_view::npos;
}

PasteBrackets Make(std::string_view on, std::string_view off) {
  PasteBrackets brackets;
  std::copy(on.begin(), on.end(), brackets.on);
  std::copy(off.begin(), off.end(), brackets.off);
  brackets.on_length = static_cast<std::uint8_t>(on.size());
  brackets.off_length = static_cast<std::uint8_t>(off.size());
  return brackets;
}

bool InMode2004Family(std::string_view name) {
  const std::string_view family = name.substr(0, name.find_first_of("-."));
  return std::ranges::find(kMode2004Families, family) != std::end(kMode2004Families);
}

}  // namespace

PasteBrackets ChoosePasteBrackets(const char* terminal_name, const char* entry_on,
                                  const char* entry_off) {
  if (entry_on != nullptr && entry_off != nullptr) {
    if (Plain(entry_on) && Plain(entry_off)) return Make(entry_on, entry_off);
    return {};
  }
  if (terminal_name != nullptr && InMode2004Family(terminal_name)) {
    return Make(kMode2004On, kMode2004Off);
  }
  return {};
}

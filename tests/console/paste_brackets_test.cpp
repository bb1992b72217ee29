#include "console/paste_brackets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kOn = "\x1b[?2004h";
constexpr const char* kOff = "\x1b[?2004l";

struct ChoiceCase {
  const char* terminal_name;
  const char* entry_on;
  const char* entry_off;
  std::string on;  // empty: no marks asked for
  std::string off;
};

TEST(ChoosePasteBrackets, TakesTheEntrysStringsElseMode2004ForKnownFamiliesElseNothing) {
  const std::string too_long(PasteBrackets::kMaxLength + 1, 'x');
  const ChoiceCase cases[] = {
      // The entry's own strings, whatever the name.
      {"xterm", kOn, kOff, kOn, kOff},
      {"some-terminal", "\x1b[?9h", "\x1b[?9l", "\x1b[?9h", "\x1b[?9l"},
      // Strings that cannot be sent as they are: padding, parameters, too long. The entry has
      // spoken, so no guess takes their place.
      {"xterm", "\x1b[?2004h$<5>", kOff, "", ""},
      {"xterm", kOn, "\x1b[?%p1%dl", "", ""},
      {"xterm", too_long.c_str(), kOff, "", ""},
      {"xterm", "", kOff, "", ""},
      // No entry strings: the families that read mode 2004.
      {"xterm-256color", nullptr, nullptr, kOn, kOff},
      {"xterm-kitty", nullptr, nullptr, kOn, kOff},
      {"screen", nullptr, nullptr, kOn, kOff},
      {"screen.xterm-256color", nullptr, nullptr, kOn, kOff},
      {"tmux-direct", nullptr, nullptr, kOn, kOff},
      {"rxvt-unicode-256color", nullptr, nullptr, kOn, kOff},
      {"st-256color", nullptr, nullptr, kOn, kOff},
      {"foot", nullptr, nullptr, kOn, kOff},
      {"xterm", kOn, nullptr, kOn, kOff},  // half an entry: as none
      // Terminals that may show the sequence, or that nobody knows.
      {"vt52", nullptr, nullptr, "", ""},
      {"linux", nullptr, nullptr, "", ""},
      {"vt100", nullptr, nullptr, "", ""},
      {"dumb", nullptr, nullptr, "", ""},
      {"ansi", nullptr, nullptr, "", ""},
      {"xtermish", nullptr, nullptr, "", ""},
      {"", nullptr, nullptr, "", ""},
      {nullptr, nullptr, nullptr, "", ""},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.terminal_name ? c.terminal_name : "null") << " "
                 << testing::PrintToString(std::string(c.entry_on ? c.entry_on : "-")));
    const PasteBrackets chosen = ChoosePasteBrackets(c.terminal_name, c.entry_on, c.entry_off);
    EXPECT_EQ(chosen.Known(), !c.on.empty());
    EXPECT_EQ(chosen.On(), c.on);
    EXPECT_EQ(chosen.Off(), c.off);
  }
}

}  // namespace

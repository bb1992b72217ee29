// The key strings of real entries of the installed terminal database, read through the library.
#include "console/terminal_keys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/key_stream.h"
#include "support/terminal_database.h"

namespace {

std::string BytesOf(const TerminalKey& key) {
  return {reinterpret_cast<const char*>(key.bytes), key.length};
}

// What goes wrong when each key string of the entry arrives, then "y"; empty when nothing does.
// The string alone is one extended key. Followed by "y", nothing but that "y", last, answers;
// the "y" may be part of a longer key string, or of a control string that the key string starts.
std::string FirstFault(std::span<const TerminalKey> keys) {
  const auto extended = [](const std::string& key) { return key.size() == 2 && key[0] == '\0'; };
  for (const TerminalKey& key : keys) {
    const std::string sent = BytesOf(key);
    const std::vector<std::string> alone = KeysFromBursts({sent}, WHOLE, 32, keys);
    if (alone.size() != 1 || !extended(alone[0])) {
      return testing::PrintToString(sent) + " gave " + testing::PrintToString(alone);
    }
    std::vector<std::string> then_y = KeysFromBursts({sent + "y"}, WHOLE, 32, keys);
    if (!then_y.empty() && then_y.back() == "y") then_y.pop_back();
    if (!std::ranges::all_of(then_y, extended)) {
      return testing::PrintToString(sent + "y") + " gave " + testing::PrintToString(then_y);
    }
  }
  return "";
}

struct EntryCase {
  const char* name;
  const char* package;                            // where the entry comes from on Debian
  std::vector<std::pair<std::string, int>> keys;  // strings of the entry and their scan codes
};

// A few entries of different families, with some of their key strings.
TEST(LoadTerminalStrings, ReadsRealEntriesOfEachFamily) {
  const EntryCase cases[] = {
      {"xterm",
       "ncurses-base",
       {{"\033OA", 72},
        {"\033[1;5A", 72},
        {"\033OP", 59},
        {"\033[1;2P", 59},
        {"\033[3~", 83},
        {"\033[6~", 81}}},
      {"linux", "ncurses-base", {{"\033[[A", 59}, {"\033[1~", 71}, {"\033[4~", 79}}},
      {"rxvt", "ncurses-base", {{"\033[7~", 71}, {"\033[8~", 79}, {"\033[11~", 59}}},
      // Escape and a letter: ESC ? y is F0, which the PC keyboard does not have.
      {"vt52", "ncurses-base", {{"\033A", 72}, {"\033P", 59}, {"\033?y", UNKNOWN_KEY_CODE}}},
      // Ctrl-A, a letter and CR.
      {"wy60", "ncurses-term", {{"\001@\r", 59}, {"\001I\r", 68}}},
      // Ctrl-^ and a letter, y and n among them.
      {"d210-dg", "ncurses-term", {{"\036y", 67}, {"\036z", 68}, {"\036n", UNKNOWN_KEY_CODE}}},
      // The PC's own form, byte 0 and the scan code.
      {"ansi-emx", "ncurses-term", {{"\x80H", 72}, {"\x80;", 59}}},
  };
  MissingEntries missing;
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!missing.Installed(c.name, c.package)) continue;
    std::vector<TerminalKey> room(kMostTerminalKeys);
    const std::span<const TerminalKey> keys = LoadTerminalStrings(c.name, room).keys;
    for (const auto& [key_bytes, code] : c.keys) {
      // Clang 14 cannot capture a structured binding.
      const auto& bytes = key_bytes;
      const auto found =
          std::ranges::find_if(keys, [&](const TerminalKey& key) { return BytesOf(key) == bytes; });
      ASSERT_NE(found, keys.end()) << testing::PrintToString(bytes) << " not loaded";
      EXPECT_EQ(found->code, code) << testing::PrintToString(bytes);
    }
    EXPECT_EQ(FirstFault(keys), "");
  }
  if (!missing.empty()) GTEST_SKIP() << missing.List();
}

TEST(LoadTerminalStrings, UnknownOrMissingTypeGivesNoKeys) {
  for (const char* name : {static_cast<const char*>(nullptr), "", "no-such-terminal-type"}) {
    std::vector<TerminalKey> room(kMostTerminalKeys);
    EXPECT_TRUE(LoadTerminalStrings(name, room).keys.empty()) << (name ? name : "null");
  }
}

// The entry's BE and BD where it has them; mode 2004 by the name where the entry has none but the
// family reads it; nothing for a terminal that might show the sequence.
TEST(LoadTerminalStrings, PasteMarksFromTheEntryOrTheFamily) {
  struct PasteCase {
    const char* name;
    const char* package;
    bool marked;
  };
  const PasteCase cases[] = {
      {"xterm", "ncurses-base", true},
      {"mosh", "ncurses-term", true},    // by its entry alone: no family of mode 2004
      {"screen", "ncurses-base", true},  // by its family alone: its entry has no BE
      {"vt52", "ncurses-base", false},
      {"linux", "ncurses-base", false},
      {"dumb", "ncurses-base", false},
  };
  MissingEntries missing;
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!missing.Installed(c.name, c.package)) continue;
    std::vector<TerminalKey> room(kMostTerminalKeys);
    const PasteBrackets paste = LoadTerminalStrings(c.name, room).paste;
    EXPECT_EQ(paste.On(), c.marked ? "\033[?2004h" : "");
    EXPECT_EQ(paste.Off(), c.marked ? "\033[?2004l" : "");
  }
  if (!missing.empty()) GTEST_SKIP() << missing.List();
}

// Every entry installed: no key string of any terminal answers the question.
TEST(LoadTerminalStrings, NoKeyStringOfAnyInstalledEntryAnswers) {
  std::vector<std::string> names;
  for (const char* folder : TERMINAL_DATABASE_FOLDERS) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error)) names.push_back(it->path().filename().string());
    }
  }
  if (names.empty()) GTEST_SKIP() << "no terminal database installed";
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  int faults = 0;
  std::size_t with_keys = 0;
  for (const std::string& name : names) {
    std::vector<TerminalKey> room(kMostTerminalKeys);
    const std::span<const TerminalKey> keys = LoadTerminalStrings(name.c_str(), room).keys;
    if (!keys.empty()) ++with_keys;
    // The room is more than any entry needs: none fills it.
    EXPECT_LT(keys.size(), room.size()) << name;
    const std::string fault = FirstFault(keys);
    if (!fault.empty() && ++faults <= 10) ADD_FAILURE() << name << ": " << fault;
  }
  EXPECT_EQ(faults, 0);
  EXPECT_GT(with_keys, names.size() / 2) << "most entries have key strings";
}

}  // namespace

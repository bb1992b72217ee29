#include "app/command_line_win32.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct TailCase {
  std::wstring_view command_line;
  std::wstring_view tail;
};

TEST(CommandTail, FollowsTheProgramNameAsWindowsStartUpTakesIt) {
  constexpr TailCase kCases[] = {
      {L"quorvelt", L""},
      {L"quorvelt phones.dir", L" phones.dir"},
      {L"QUORVELT.EXE   a.dir  b ", L"   a.dir  b "},
      {L"quorvelt\tphones.dir", L"\tphones.dir"},
      {L"\"C:\\Program Files\\q\\quorvelt.exe\" phones.dir", L" phones.dir"},
      {L"C:\\q\"uo te\"d.exe x", L" x"},
      {L"\"unclosed name x", L""},
      {L"quorvelt \"a b.dir\"", L" \"a b.dir\""},
      {L"", L""},
  };
  for (const TailCase& row : kCases) {
    EXPECT_EQ(CommandTail(row.command_line), row.tail)
        << std::wstring(row.command_line).size() << " characters";
  }
}

}  // namespace

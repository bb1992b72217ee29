#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/command_text.h"

namespace {

std::string TextOf(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "quorvelt");
  const CommandText text = GetCommandText(static_cast<int>(arguments.size()), arguments.data());
  return std::string(text.shown());
}

TEST(CommandLine, JoinsTheArgumentsWithSingleBlanksThenPreparesThem) {
  EXPECT_EQ(TextOf({}), "");
  EXPECT_EQ(TextOf({"   ", " "}), "");
  EXPECT_EQ(TextOf({"phones.dir", "-v", "x"}), "PHONES.DIR -V X");
  EXPECT_EQ(TextOf({"  a.dir  ", "b"}), "A.DIR   B");
  EXPECT_EQ(TextOf({"\tphones.dir"}), "\tPHONES.DIR");
  EXPECT_EQ(TextOf({"a.dir\rb c", "d"}), "A.DIR");
}

}  // namespace

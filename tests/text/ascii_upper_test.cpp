#include "text/ascii_upper.h"

#include <gtest/gtest.h>

TEST(AsciiUpper, RaisesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("phones.dir"), "PHONES.DIR");
  EXPECT_EQ(AsciiUpper("a-z{`@[}"), "A-Z{`@[}");
  const std::string high = "\xe9t\xe9\xff";
  EXPECT_EQ(AsciiUpper(high), "\xe9T\xe9\xff");
  EXPECT_EQ(AsciiUpper(""), "");
}

#pragma once

#include <gtest/gtest.h>

#include <string>

namespace e2e {

// Compares file contents without printing kilobytes of bytes: a failure names the lengths and
// the first offset at which they differ.
inline testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                     << " were expected, first difference at offset " << at;
}

}  // namespace e2e

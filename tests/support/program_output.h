#pragma once

#include <string>
#include <string_view>

#include "files/name_separator.h"
#include "program_messages.h"

// The bytes the program writes, as a test states them.

inline constexpr std::string_view kHome = "/home/user/";
// A name in the home folder, where the tests' runs start.
inline std::string Home(std::string_view name) { return std::string(kHome) + std::string(name); }
inline const std::string kQuestionLine = std::string(kQuestion) + "\r\n";
inline const std::string kErrorLine = std::string(kFileError) + "\r\n";
inline const std::string kCompletion = "\r\n" + std::string(kComplete) + "\r\n";
inline const std::string kAbortedLine = std::string(kAborted) + "\r\n";

// A text naming files with "/" between folders, as the reason line shows it: with the
// platform's own separator.
inline std::string Shown(std::string text) {
  for (char& c : text) {
    if (c == '/') c = kShownSeparator;
  }
  return text;
}

// The fatal report of an error, and the key wait that follows it when both standard streams
// are the console and a key comes.
inline std::string FatalReport(std::string_view message, std::string_view location,
                               bool key_wait = true) {
  std::string report = "\r\n" + std::string(message) +
                       " in line No line number in module QUORVELT at address " +
                       std::string(location) + "\r\n";
  if (key_wait) report += "\r\n" + std::string(kKeyWait) + "\r\n";
  return report;
}

// What the program wrote after its question; the whole output when it never asked.
inline std::string AfterQuestion(const std::string& output) {
  const std::size_t at = output.find(kQuestionLine);
  return at == std::string::npos ? output : output.substr(at + kQuestionLine.size());
}

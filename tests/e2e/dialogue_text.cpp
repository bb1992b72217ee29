#include "e2e/dialogue_text.h"

#include <regex>

namespace e2e {

std::optional<std::string> BannerNotice(const std::string& output) {
  const std::string title = std::string(kTitleLine) + "\r\n";
  if (output.compare(0, title.size(), title) != 0) return std::nullopt;
  const std::size_t end = output.find("\r\n", title.size());
  if (end == std::string::npos) return std::nullopt;
  std::string notice = output.substr(title.size(), end - title.size());
  if (notice.empty() || notice.size() > 80) return std::nullopt;
  return notice;
}

std::string RedirectedBanner(std::string_view notice) {
  return std::string(kTitleLine) + "\r\n" + std::string(notice) + "\r\n" +
         std::string(kPurposeLine) + "\r\n\r\n";
}

std::string RedirectedDialogue(std::string_view notice, std::string_view name) {
  // A name that does not fit into the 80 columns after the label starts a line of its own,
  // and is never cut.
  const bool fits = kChosen.size() + name.size() <= 80;
  return RedirectedBanner(notice) + std::string(kChosen) + (fits ? "" : "\r\n") +
         std::string(name) + "\r\n\r\n" + std::string(kQuestion) + "\r\n";
}

std::optional<std::string> AfterDialogue(const std::string& output, std::string_view name) {
  const std::optional<std::string> notice = BannerNotice(output);
  if (!notice) return std::nullopt;
  const std::string dialogue = RedirectedDialogue(*notice, name);
  if (output.compare(0, dialogue.size(), dialogue) != 0) return std::nullopt;
  return output.substr(dialogue.size());
}

bool IsFatalReport(std::string_view text, std::string_view message) {
  const std::string head =
      "\r\n" + std::string(message) + " in line No line number in module QUORVELT at address ";
  if (text.substr(0, head.size()) != head) return false;
  static const std::regex location("[0-9A-F]{4}:[0-9A-F]{4}\r\n");
  return std::regex_match(std::string(text.substr(head.size())), location);
}

}  // namespace e2e

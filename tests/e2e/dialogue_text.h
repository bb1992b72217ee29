#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "program_messages.h"

namespace e2e {

// The program's own second banner line (its version notice), taken from its output, when
// the output begins with the title line and the notice fits on one 80-column row.
std::optional<std::string> BannerNotice(const std::string& output);

// Redirected output of the start of a run up to the question, lines ended by CR LF.
std::string RedirectedBanner(std::string_view notice);
std::string RedirectedDialogue(std::string_view notice, std::string_view name);

// What followed the dialogue of a run on `name`; nothing when the output does not begin with
// exactly that dialogue.
std::optional<std::string> AfterDialogue(const std::string& output, std::string_view name);

// Whether `text` is the fatal report of `message`, with a location in its fixed format.
bool IsFatalReport(std::string_view text, std::string_view message);

}  // namespace e2e

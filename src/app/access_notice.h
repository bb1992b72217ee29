#pragma once

#include <string_view>

#include "app/reason_line.h"
#include "rewrite/rewrite_state.h"
#include "rewrite/work_file.h"

// The line on standard error after a sort whose file could not keep its owner or group: what
// changed, which access was taken away for it, and the commands that give it back. It begins
// "quorvelt: " and ends with a line feed; empty where nothing changed. Built in `line`, which
// the next call reuses.
std::string_view AccessNotice(const AccessChange& change, const RewriteNames& names,
                              ReasonLine& line);

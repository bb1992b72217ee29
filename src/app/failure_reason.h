#pragma once

#include <string_view>

#include "app/reason_line.h"
#include "rewrite/rewrite_state.h"
#include "rewrite/run_error.h"

// The line on standard error that says why a run failed, in plain words: the file's name as
// found on disk, what went wrong (in the system's own words where the system refused), and
// what to do where there is something to do. It begins "quorvelt: " and ends with a line feed.
// Where the rewrite has no name for the directory file (one too long for any system, say), the
// name given, as typed. Built in `line`, which the next call reuses.
std::string_view FailureReason(const RunError& error, const RewriteNames& names,
                               std::string_view given_name, ReasonLine& line);

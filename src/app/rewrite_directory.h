#pragma once

#include <string_view>

#include "app/file_system.h"
#include "app/rewrite_state.h"
#include "app/run_error.h"

// Replaces the directory file with its sorted form and keeps the unsorted file under its
// backup name. A failing step ends it, with `state` recording how far it got.
Status RewriteDirectory(FileSystem& files, RewriteState& state, std::string_view shown_name);

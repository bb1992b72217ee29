#pragma once

#include <string_view>

#include "files/file_system.h"
#include "rewrite/given_name.h"
#include "rewrite/rewrite_state.h"
#include "rewrite/run_error.h"

// Replaces the directory file with its sorted form and keeps the unsorted file under its
// backup name. The file is the one the name reaches as typed, else as shown, else in any
// letter case; through symbolic links, the file they lead to. A failing step ends it, with
// `state` recording how far it got.
Status RewriteDirectory(RewriteState& state, GivenName name);

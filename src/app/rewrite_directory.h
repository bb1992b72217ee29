#pragma once

#include <string_view>

struct Program;

// Replaces the directory file with its sorted form and keeps the unsorted file under its
// backup name. Returns only when all is done; a failing step raises a RunError, with the
// program's directory and work files recording how far the rewrite got.
void RewriteDirectory(Program& program, std::string_view name);

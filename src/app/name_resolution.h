#pragma once

#include <string_view>

#include "app/file_system.h"
#include "app/path_text.h"
#include "app/run_error.h"

// Finds the file a name means. The name is shown in upper case, but names on disk are
// case-sensitive: each component that exists as written is used as it is, otherwise the one
// entry of its folder that matches it in any letter case. "\" separates like "/". A component
// that matches nothing stays as written; one that matches several fails, and so does a folder
// that cannot be listed, since then nothing can be said about its names.
Status ResolveName(FileSystem& files, std::string_view name, PathText& resolved);

// The folder that holds a resolved name, as a name that can be opened.
void DirectoryPart(std::string_view resolved, PathText& folder);

// The last component of a resolved name.
std::string_view LastComponent(std::string_view resolved);

// Whether a resolved name reaches the work file in the current folder, however written.
bool DesignatesWorkFile(FileSystem& files, const PathText& resolved);

#pragma once

#include <string>
#include <string_view>

class FileSystem;

// Finds the file a name means. The name is shown in upper case, but names on disk are
// case-sensitive: each component that exists as written is used as it is, otherwise the one
// entry of its directory that matches it in any letter case. "\" separates like "/". A
// component that matches nothing stays as written; one that matches several raises a
// RunError.
std::string ResolveName(FileSystem& files, std::string_view name);

// The directory that holds a resolved name, as a name that can be opened.
std::string DirectoryPart(const std::string& resolved);

// Whether a resolved name reaches the work file in the current directory, however written.
bool DesignatesWorkFile(FileSystem& files, const std::string& resolved);

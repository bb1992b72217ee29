#pragma once

#include <string_view>

#include "files/file_system.h"
#include "files/path_text.h"

// The entries of a folder whose names equal a name when ASCII letters are compared in any
// case: how many (counting stops at 2), the first of them, and whether one is spelt as the
// name itself.
struct CaseMatch {
  int count = 0;
  // Before the name, so that where there is no match only one page is touched.
  bool exact = false;
  PathText first;
};

// Lists the folder; gives 0 or the error number of a listing that failed, in which case
// nothing can be said about the folder's names.
[[nodiscard]] int FindInAnyCase(FileSystem& files, const char* folder, std::string_view name,
                                CaseMatch& match);

// The same for two names in one listing.
[[nodiscard]] int FindBothInAnyCase(FileSystem& files, const char* folder,
                                    std::string_view first_name, CaseMatch& first,
                                    std::string_view second_name, CaseMatch& second);

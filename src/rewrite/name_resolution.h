#pragma once

#include <optional>
#include <string_view>

#include "files/case_match.h"
#include "files/file_system.h"
#include "files/path_text.h"
#include "rewrite/given_name.h"
#include "rewrite/run_error.h"

// The scratch names of a look-up, in storage the run owns.
struct ResolutionRoom {
  PathText folder;
  CaseMatch match;
  char target[PathText::kCapacity] = {};
  // What the resolved name reaches, links followed, where its last component was looked at and
  // found to be no link: the look already made, so no second one is needed. Empty otherwise.
  std::optional<FileStatus> reached;
};

// Finds the file a name means. The name is shown in upper case, but names on disk are
// case-sensitive: each component is used as the user typed it where that exists, otherwise as
// shown where that exists, otherwise the one entry of its folder that matches it in any letter
// case. "\" separates like "/". A component that matches nothing stays as typed; one that matches
// several fails, and so does a folder that cannot be listed, since then nothing can be said
// about its names. A name that ends in a symbolic link gives the name FollowLinks finds.
Status ResolveName(FileSystem& files, GivenName name, PathText& resolved, ResolutionRoom& room);

// Follows the symbolic links that a resolved name ends in, one after another, to the name of
// the file they reach: that file is the one to sort, and every link stays as it is. A link that
// reaches nothing leaves the name of what is missing. Too long a chain fails as a link loop.
Status FollowLinks(FileSystem& files, PathText& resolved, ResolutionRoom& room);

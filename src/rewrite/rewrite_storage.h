#pragma once

#include "directory/dir_layout.h"
#include "files/case_match.h"
#include "files/path_text.h"
#include "rewrite/attribute_copy.h"
#include "rewrite/name_resolution.h"
#include "rewrite/read_image.h"
#include "rewrite/rewrite_names.h"

// Everything a rewrite works in, made before the answer: from then on nothing is allocated.
// One rewrite, one of these; two runs in one process never share any.
struct RewriteStorage {
  // The header and entries, sorted in place.
  DirectoryContents directory{};
  // The directory file's bytes as read, to tell an in-place save and to copy a backup from.
  ReadImage image;
  // The directory file's name as found, its backup's, the folder of both, and an existing
  // backup as it is spelt on disk.
  RewriteNames names;
  // The folder's entries that match the name, and the backup name, in any letter case.
  CaseMatch name_match;
  CaseMatch backup_match;
  ResolutionRoom resolution;
  AttributeRoom attributes;
};

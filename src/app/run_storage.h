#pragma once

#include "app/attribute_copy.h"
#include "app/case_match.h"
#include "app/name_resolution.h"
#include "app/path_text.h"
#include "app/reason_line.h"
#include "directory/dir_layout.h"

// Everything a run works in from the answer to its end, made before the answer: from then on
// nothing is allocated. One run, one of these; two runs in one process never share any.
struct RunStorage {
  DirHeader header{};
  DirectoryTable table{};
  // The directory file's name as found, its backup's, the folder of both, and an existing
  // backup as it is spelt on disk.
  PathText name;
  PathText backup;
  PathText folder;
  PathText found_backup;
  CaseMatch backup_match;
  ResolutionRoom resolution;
  AttributeRoom attributes;
  ReasonLine reason;
};

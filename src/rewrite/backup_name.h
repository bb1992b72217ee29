#pragma once

#include <string_view>

#include "files/path_text.h"
#include "rewrite/run_error.h"

inline constexpr std::string_view BACKUP_SUFFIX = ".OLD";

// The backup name beside the directory file: its name up to the first "." of the last path
// component, then ".OLD". Fails when that component holds no ".".
Status MakeBackupName(std::string_view name, PathText& backup);

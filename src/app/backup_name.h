#pragma once

#include <string>
#include <string_view>

inline constexpr std::string_view BACKUP_SUFFIX = ".OLD";

// The backup name beside the directory file: its name up to the first "." of the last path
// component, then ".OLD". Raises a RunError when that component holds no ".".
std::string MakeBackupName(std::string_view name);

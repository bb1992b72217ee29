#pragma once

// The work file's name, in the current folder: the sorted copy is made under it.
inline constexpr char TEMP_FILE_NAME[] = "TEMP$$$$.$$$";

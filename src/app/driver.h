#pragma once

#include <string_view>

#include "app/file_error_handler.h"

class FileSystem;

inline constexpr std::string_view kBannerTitle =
    "QUORVELT - PROCOMM+ Dialing Directory Sort Utility";
inline constexpr std::string_view kBannerPurpose =
    "This program will sort your PROCOMM+ Dialing Directory";

// The program's one line of control: banner, name, confirmation, then abort or rewrite, with
// an error sent where the recovery says. Returns when the run is over but for its end.
// `typed_text` is the command text before upper-casing.
void DriveProgram(ErrorEnd end, FileSystem& files, std::string_view command_text,
                  std::string_view typed_text);

// Waits for the answer: the first key that is Y or N in either case. Gives 'Y' or 'N', or 0
// when the input ends first.
char ConfirmSort(Console& console);

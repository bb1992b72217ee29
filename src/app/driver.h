#pragma once

#include <string_view>

#include "app/file_error_handler.h"

class CommandText;

inline constexpr std::string_view kBannerTitle =
    "QUORVELT - PROCOMM+ Dialing Directory Sort Utility";
inline constexpr std::string_view kBannerPurpose =
    "This program will sort your PROCOMM+ Dialing Directory";

// The program's one line of control: banner, name, confirmation, then abort or rewrite, with
// an error sent where the recovery says. Returns when the run is over but for its end.
void DriveProgram(ErrorEnd end, const CommandText& command_text);

// Waits for the answer: the first key that is Y or N in either case. Gives 'Y' or 'N', or 0
// when the input ends first.
char ConfirmSort(Console& console);

#pragma once

#include <string_view>

struct Program;

inline constexpr std::string_view kBannerTitle =
    "QUORVELT - PROCOMM+ Dialing Directory Sort Utility";
inline constexpr std::string_view kBannerPurpose =
    "This program will sort your PROCOMM+ Dialing Directory";

// The program's one line of control: banner, name, confirmation, then abort or rewrite.
// Ends the program; raises a RunError when a file operation fails.
[[noreturn]] void DriveProgram(Program& program, std::string_view command_text);

// Waits for the answer: the first key that is Y or N in either case. Gives 'Y' or 'N'.
char ConfirmSort(Program& program);

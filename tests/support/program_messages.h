#pragma once

#include <string_view>

// The program's messages as the user reads them, each once for every test folder. Written
// out here rather than taken from the program, so that a changed message fails the tests.
inline constexpr std::string_view kTitleLine = "QUORVELT - PROCOMM+ Dialing Directory Sort Utility";
inline constexpr std::string_view kPurposeLine =
    "This program will sort your PROCOMM+ Dialing Directory";
inline constexpr std::string_view kChosen = "Directory chosen: ";
inline constexpr std::string_view kQuestion = "Do you want to sort this directory (Y/N)?";
inline constexpr std::string_view kAborted = "Sort aborted...";
inline constexpr std::string_view kComplete = "Sort complete!";
inline constexpr std::string_view kFileError = "File error occured...aborting";
inline constexpr std::string_view kUsageLine = "Usage: QUORVELT <directory file>";
inline constexpr std::string_view kUsageDetail = " <directory file> = PROCOMM+ directory file name";
inline constexpr std::string_view kKeyWait = "Hit any key to return to system";

#pragma once

// The character that separates folders in the names the program shows: the platform's own, as
// users type it there. Names are worked on with "/" throughout.
//
// Each platform's file defines it constinit. Without the runtime's guards of statics the check
// cannot see that from this declaration alone.
// NOLINTNEXTLINE(bugprone-dynamic-static-initializers)
extern constinit const char kShownSeparator;

#pragma once

// The character that separates folders in the names the program shows: the platform's own, as
// users type it there. Names are worked on with "/" throughout.
extern const char kShownSeparator;

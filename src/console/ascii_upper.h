#pragma once

// The ASCII helpers live in text/ now; this name stays for the includes not yet moved.
#include "text/ascii_upper.h"

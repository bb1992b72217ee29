#include "files/name_separator.h"

constinit const char kShownSeparator = '\\';

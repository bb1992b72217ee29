#include "app/name_separator.h"

constinit const char kShownSeparator = '\\';

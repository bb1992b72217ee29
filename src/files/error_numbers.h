#pragma once

#include <cerrno>

// The error numbers of the run's messages that not every C library names (Windows' has none of
// these); there they take numbers above every one it has.
#ifndef ENOMEDIUM
#define ENOMEDIUM 200
#endif
#ifndef EMEDIUMTYPE
#define EMEDIUMTYPE 201
#endif
#ifndef EUCLEAN
#define EUCLEAN 202
#endif
#ifndef ENOTUNIQ
#define ENOTUNIQ 203
#endif
#ifndef EDQUOT
#define EDQUOT 204
#endif
// A name the system allows for no file at all (on Windows: quotes, wildcards, a separator at
// the end); no C library has a number for it.
#ifndef EBADNAME
#define EBADNAME 205
#endif

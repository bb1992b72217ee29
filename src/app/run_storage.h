#pragma once

#include "app/reason_line.h"
#include "rewrite/rewrite_storage.h"

// Everything a run works in from the answer to its end, made before the answer: from then on
// nothing is allocated. One run, one of these; two runs in one process never share any.
struct RunStorage {
  RewriteStorage rewrite;
  // The one line a failed run writes to standard error.
  ReasonLine reason;
};

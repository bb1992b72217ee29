#include <windows.h>

#include "console/process_setup.h"

void PrepareProcess() {
  // A drive without its disk, or a share that went away, fails the call instead of stopping
  // the run at a dialog box that a console user may never see.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

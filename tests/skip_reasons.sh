#!/bin/sh
# Run by ctest after its summary (CTestCustom.cmake, written by tests/CMakeLists.txt): names
# each test of the run that was skipped, and why, from the run's log. ctest's own summary
# names a skipped test without its reason; GoogleTest's GTEST_SKIP message, or the line
# "skipped: REASON" of a script, is the reason. Usage: skip_reasons.sh LOG
log=$1
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / {
    number = $1; sub(/\/.*/, "", number)
    name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
    reason = ""; collecting = 0; next
  }
  /^<end of output>$/ { collecting = 0; next }
  collecting && /^\[  SKIPPED \]/ { collecting = 0; next }
  collecting { line = $0; gsub(/^ +| +$/, "", line); reason = reason (reason == "" ? "" : " ") line; next }
  /: Skipped$/ { collecting = 1; next }
  /^skipped: / { reason = substr($0, 10); next }
  /^Skip regular expression found in output/ {
    if (!shown++) print "\nWhy the tests above did not run:"
    printf "\t%4d - %s: %s\n", number, name, (reason == "" ? "(no reason given)" : reason)
  }
' "$log"
exit 0

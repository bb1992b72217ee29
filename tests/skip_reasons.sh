#!/bin/sh
# Run by ctest after its summary (CTestCustom.cmake, written by tests/CMakeLists.txt): names
# each test of the run that was skipped, and why. ctest's own summary names a skipped test
# without its reason, and its log is written only after this runs, so the reasons come from
# the outcomes the tests leave in OUTCOMES (emptied before each run): GoogleTest's XML report
# of each test, and a script's NAME.skipped file holding its reason. Usage: skip_reasons.sh
# OUTCOMES
outcomes=$1
[ -d "$outcomes" ] || exit 0
{
  find "$outcomes" -name '*.xml' -exec awk '
    { sub(/\r$/, "") }
    /<testcase / {
      name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
      suite = $0; sub(/.* classname="/, "", suite); sub(/".*/, "", suite)
    }
    /<skipped / { collecting = 1; first = 1; reason = ""; sub(/.*<!\[CDATA\[/, "") }
    collecting {
      done = sub(/\]\]><\/skipped>.*/, "")
      # The first line is where the test skipped; the rest is why.
      if (!first) { line = $0; gsub(/^ +| +$/, "", line); reason = reason (reason == "" ? "" : " ") line }
      first = 0
      if (done) { collecting = 0; printf "\t%s.%s: %s\n", suite, name, (reason == "" ? "(no reason given)" : reason) }
    }' {} +
  find "$outcomes" -name '*.skipped' | while read -r file; do
    name=${file##*/}
    printf '\t%s: %s\n' "${name%.skipped}" "$(tr '\n' ' ' <"$file" | sed 's/ $//')"
  done
} | sort >"$outcomes/skips.txt"
if [ -s "$outcomes/skips.txt" ]; then
  echo
  echo "Why the tests above did not run:"
  cat "$outcomes/skips.txt"
fi
exit 0

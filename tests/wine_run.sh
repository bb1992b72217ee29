#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: COMMAND... is the program with Wine and its
# environment in front. The program writes CR LF line ends; ctest and the test listing read LF.
# Under the umask of the server that the prefix's set-up started (tests/wine_tests.cmake).
umask 022
run() {
  "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}
output=$(run "$@")
status=$?
# The test program writes GoogleTest's first line before anything else, so a failure with no
# output at all is Wine failing to start it: on a loaded machine a start can meet the prefix's
# server as it ends (it lingers a few seconds after its last client). That one is tried again,
# once, and says so; a test that fails has written something, and fails as it is.
if [ "$status" -ne 0 ] && [ -z "$output" ]; then
  echo "wine_run.sh: Wine ended with status $status before the program wrote anything; once more" >&2
  output=$(run "$@")
  status=$?
fi
[ -z "$output" ] || printf '%s\n' "$output"
# A program that Wine could not start, or that a signal ended, may have written nothing: the
# status then tells what happened.
[ "$status" -eq 0 ] || echo "wine_run.sh: ended with status $status" >&2
exit "$status"

#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: COMMAND... is the program with Wine and its
# environment in front. The program writes CR LF line ends; ctest and the test listing read LF.
# Under the umask of the server that the prefix's set-up started (tests/wine_tests.cmake).
umask 022
"$@" | tr -d '\r'
status=${PIPESTATUS[0]}
# A program that Wine could not start, or that a signal ended, may have written nothing: the
# status then tells what happened.
[ "$status" -eq 0 ] || echo "wine_run.sh: ended with status $status" >&2
exit "$status"

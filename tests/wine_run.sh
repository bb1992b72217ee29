#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: COMMAND... is the program with Wine and its
# environment in front. The program writes CR LF line ends; ctest and the test listing read LF.
set -o pipefail
# Under the umask of the server that the prefix's set-up started (tests/wine_tests.cmake).
umask 022
"$@" | tr -d '\r'

#!/usr/bin/env bash
# Runs a Windows test program under Wine for ctest: COMMAND... is the program with Wine and its
# environment in front. The program writes CR LF line ends; ctest and the test listing read LF.
set -o pipefail
"$@" | tr -d '\r'

#!/usr/bin/env bash
# Runs one test program under Wine: wine-run.sh WINE PROGRAM ARGS...
#
# Now and then, with hundreds of test programs started in parallel, Wine ends
# in a few milliseconds before the program has run at all: no line of output
# and a failing code. Every test program prints at least its header when it
# starts, so a failing run that printed nothing never reached the test; such a
# run is said and tried again, up to three times. Rarer, and under the same
# load, a test program under Wine ends mid-run with the C runtime's abort
# code and no word at all: no failed case, no message, no verdict. Such a
# run is said and tried again the same way; one that aborts each time fails.
# A test that ran and failed (it names a failed case or gives its verdict) is
# reported as it is, at once.
set -uo pipefail
wine="$1"
program="$(basename -- "${2:-}")"
shift
# On Windows, Qt Test writes its results, and Qt its warnings, only to the
# debugger when the output is no console, as under CTest: told to log to the
# output all the same, a failing suite says which case failed and why, as on
# Linux. Wine hands a program the variables named QT_* only as WINEQT_*.
export WINEQT_FORCE_STDERR_LOGGING=1
# The C runtime's abort(), and what a suite that ran says of its cases: a
# failure or failed case (GoogleTest, Qt Test), GoogleTest's verdict, Qt Test's
# totals.
aborted=3
verdict='^\[  (FAILED|PASSED)  \]|: Failure|\): error: |^FAIL!|^Totals:'
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
for attempt in 1 2 3; do
    # Shown as it comes, so that a test stopped for taking too long still
    # shows how far it got.
    "$wine" "$@" 2>&1 | tee "$output"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 0 ] || [ "$attempt" -eq 3 ]; then
        break
    fi
    if [ ! -s "$output" ]; then
        echo "wine-run: Wine ended with code $status before $program printed anything (attempt $attempt); starting it again"
    elif [ "$status" -eq "$aborted" ] && ! grep -aqE "$verdict" "$output"; then
        echo "wine-run: $program aborted (code $status) with no failure and no verdict (attempt $attempt); starting it again"
    else
        break
    fi
done
exit "$status"

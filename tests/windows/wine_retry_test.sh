#!/usr/bin/env bash
# The retries of a run Wine ended before it had done its work, in the test
# runner (cmake/wine-run.sh) and in the save scripts (wine_step.sh), over a
# stand-in for Wine that behaves as each case says on its first runs: each
# case, how often the program ran, and the code it ends with.
#   wine_retry_test.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The stand-in: run N (from 1) behaves as word N of $PLAN says, the last word
# for every later run: "nothing" (ends with 5, silent), "aborts" (a header,
# then the abort code), "fails" (a failure, then the abort code), "started"
# (says so, then ends with 4), "passes".
cat >"$work/wine" <<'STANDIN'
#!/usr/bin/env bash
count="$WORK/count"
n=$(($(cat "$count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$count"
read -r -a plan <<<"$PLAN"
step="${plan[$((n <= ${#plan[@]} ? n - 1 : ${#plan[@]} - 1))]}"
case "$step" in
nothing) exit 5 ;;
aborts) echo "[ RUN      ] Suite.Case"; exit 3 ;;
fails) echo "[ RUN      ] Suite.Case"; echo "case.cpp:7: Failure"; exit 3 ;;
started) echo started >&2; exit 4 ;;
passes) echo started >&2; echo "[  PASSED  ] 1 test."; exit 0 ;;
esac
STANDIN
chmod +x "$work/wine"

# runner | name | plan | runs | code
cases=(
    "wine-run|silent end, then a pass|nothing passes|2|0"
    "wine-run|abort without a word, then a pass|aborts passes|2|0"
    "wine-run|abort each time|aborts|3|3"
    "wine-run|a failure before the abort|fails passes|1|3"
    "wine-run|a program that began and failed|started|1|4"
    "wine_step|silent end, then a pass|nothing passes|2|0"
    "wine_step|silent end each time|nothing|3|5"
    "wine_step|a program that began and failed|started|1|4"
)

failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r runner name plan runs code <<<"$entry"
    rm -f "$work/count"
    status=0
    if [ "$runner" = wine-run ]; then
        WORK="$work" PLAN="$plan" bash "$here/../../cmake/wine-run.sh" "$work/wine" suite.exe \
            >"$work/out" 2>&1 || status=$?
    else
        WORK="$work" PLAN="$plan" bash -c 'wine="$1"; source "$2"; wine_step suite.exe' _ \
            "$work/wine" "$here/wine_step.sh" >"$work/out" 2>&1 || status=$?
    fi
    ran="$(cat "$work/count")"
    if [ "$ran" != "$runs" ] || [ "$status" != "$code" ]; then
        echo "FAIL [$runner: $name]: ran $ran times (wanted $runs), ended with $status (wanted $code):"
        cat "$work/out"
        failed=1
    else
        echo "ok [$runner: $name]"
    fi
done
exit "$failed"

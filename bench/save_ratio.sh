#!/usr/bin/env bash
# The save's time beside the least a crash-safe replace of the same bytes
# takes (core_bench's SafeReplace), for each record count: each core_bench
# given (say the one of a commit before a change and the one after it) runs
# in turns, ROUNDS times (default 3), so that the machine's load falls on
# all of them alike. Each time is the fastest of its repetitions, which the
# machine's other work disturbs least.
#   bench/save_ratio.sh build-before/bench/core_bench build/bench/core_bench
set -euo pipefail
[ "$#" -ge 1 ] || { echo "usage: $0 CORE_BENCH..." >&2; exit 2; }
for round in $(seq "${ROUNDS:-3}"); do
    for bench in "$@"; do
        "$bench" --benchmark_filter='^(SafeReplace|Save|SaveWithBackup)/' \
            --benchmark_repetitions="${REPETITIONS:-7}" --benchmark_format=csv 2>/dev/null |
            awk -F, -v bench="$bench" -v round="$round" '
                /^"(SafeReplace|Save|SaveWithBackup)\/[0-9]+\/real_time"/ {
                    name = $1; gsub(/"/, "", name); split(name, part, "/")
                    key = part[1] "/" part[2]
                    if (!(key in best) || $3 + 0 < best[key]) best[key] = $3 + 0
                    sizes[part[2]] = 1
                }
                END {
                    for (size in sizes) {
                        floor = best["SafeReplace/" size]
                        printf "round %d  %s  %7d records: floor %8.0f us, Save %.2fx, SaveWithBackup %.2fx\n",
                            round, bench, size, floor, best["Save/" size] / floor,
                            best["SaveWithBackup/" size] / floor
                    }
                }' | sort -k4,4n
    done
done

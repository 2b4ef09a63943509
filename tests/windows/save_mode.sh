#!/usr/bin/env bash
# A save made on the Linux side and edited by the Windows program under Wine
# keeps its Unix permission bits: a file of mode 0644, which the save replaces
# (it gets a new inode), and one of mode 0600. Each time the file must hold
# exactly the one change, and no temporary file may stay beside it.
#   save_mode.sh WINE WINEPREFIX SAVE_PROBE.exe SAVE_EDIT.exe WORKDIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_step.sh"
# A step that fails stops the run, and says where.
trap 'code=$?; echo "FAIL: $(basename "$0") line $LINENO: a step ended with code $code"' ERR
wine="$1" probe="$3" edit="$4" work="$5"
export WINEPREFIX="$2" LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

generals=20
failed=0

# check MODE REPLACED: REPLACED says whether the save must be a new file.
check() {
    local mode="$1" replaced="$2" dir="$work/mode-$1"
    rm -rf "$dir"
    mkdir -p "$dir"
    (cd "$dir" && wine_step "$probe" make SAVE1.E2S "$generals") || { echo "FAIL: no save made"; exit 1; }
    chmod "$mode" "$dir/SAVE1.E2S"
    local inode
    inode="$(stat -c %i "$dir/SAVE1.E2S")"

    (cd "$dir" && wine_step "$edit" SAVE1.E2S 2 99) || { echo "FAIL: mode $mode: the save failed"; failed=1; return; }

    local changes now names
    changes="$(cd "$dir" && wine_step "$probe" changes SAVE1.E2S "$generals" | tr -d '\r')"
    now="$(stat -c %a "$dir/SAVE1.E2S")"
    names="$(ls -A "$dir")"
    echo "mode $mode: now $now, inode $inode -> $(stat -c %i "$dir/SAVE1.E2S"), changes: $changes"
    [ "$changes" = "hero 2 Atk 99" ] || { echo "FAIL: mode $mode: the changes are not only general 2's force 99"; failed=1; }
    [ "$now" = "$mode" ] || { echo "FAIL: mode $mode became $now"; failed=1; }
    [ "$names" = "SAVE1.E2S" ] || { echo "FAIL: mode $mode: the directory holds $names"; failed=1; }
    if [ "$replaced" = yes ] && [ "$(stat -c %i "$dir/SAVE1.E2S")" = "$inode" ]; then
        echo "FAIL: mode $mode: the save was written in place, not replaced"
        failed=1
    fi
}

check 644 yes
check 600 any
exit "$failed"

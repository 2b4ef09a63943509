#!/usr/bin/env bash
# Saves of the Windows program under Wine that meet another program on the
# same file, counted:
#  - two editors at once, each loading, raising its own general's force by one
#    and saving, LOOPS times: every save reported as done must be in the file
#    at the end (a save reported done whose raise is missing is lost);
#  - the game holding the save open as its fopen("r+b") does, from before the
#    editor's save opens it or from the save's commit on, writing one byte
#    after 300, 600 or 1000 ms while an editor saves: the game's byte must
#    survive, and the editor's raise be there exactly when it reported done.
#   save_race.sh WINE WINEPREFIX SAVE_PROBE.exe SAVE_EDIT.exe SAVE_RACE.exe WORKDIR [LOOPS] [HOLDS]
# LOOPS saves of each editor (default 120; a force holds at most 255), HOLDS
# runs of each hold (default 2).
# Exits non-zero when a save was lost or the game's byte undone.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/wine_step.sh"
# A step that fails stops the run, and says where.
trap 'code=$?; echo "FAIL: $(basename "$0") line $LINENO: a step ended with code $code"' ERR
wine="$1" loops="${7:-120}" holds="${8:-2}"
mkdir -p "$6"
# Each program runs in a directory of its own.
probe="$(realpath "$3")" edit="$(realpath "$4")" race="$(realpath "$5")" work="$(realpath "$6")"
WINEPREFIX="$(realpath "$2")"
export WINEPREFIX LC_ALL=C.UTF-8 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=

generals=20
first=2 second=3 game=5 gameForce=77
failed=0

# The force general $2 holds in the save of directory $1.
force() { (cd "$1" && wine_step "$race" force SAVE1.E2S "$2") | tr -d '\r'; }

# A fresh save in $1 whose generals $first and $second have force 0.
fresh() {
    rm -rf "$1"
    mkdir -p "$1"
    (cd "$1" && wine_step "$probe" make SAVE1.E2S "$generals" &&
        wine_step "$edit" SAVE1.E2S "$first" 0 && wine_step "$edit" SAVE1.E2S "$second" 0) >/dev/null
}

# The count of "done N" in an editor's report.
done_of() { tr -d '\r' <"$1" | awk '$1 == "done" { print $2 }'; }

echo "== two editors, $loops saves each"
dir="$work/editors"
fresh "$dir"
(cd "$dir" && wine_step "$race" edit SAVE1.E2S "$first" "$loops" >"$work/first.txt") &
one=$!
(cd "$dir" && wine_step "$race" edit SAVE1.E2S "$second" "$loops" >"$work/second.txt") &
two=$!
wait "$one" "$two"
for who in first second; do
    general="${!who}"
    reported="$(done_of "$work/$who.txt")"
    held="$(force "$dir" "$general")"
    echo "editor $who (general $general): reported done $reported, raises in the file $held, lost $((reported - held))"
    tr -d '\r' <"$work/$who.txt" | grep '^refused' | sed 's/^/    /' || true
    [ "$held" = "$reported" ] || { echo "FAIL: editor $who's file holds $held raises for $reported saves done"; failed=1; }
done

# The game opens the save either before the editor's save opens it, or once
# the save has let go of it for its commit and waits to rename its
# replacement over it.
for meets in open commit; do
    for ms in 300 600 1000; do
        echo "== the game holds the save from the editor's $meets and writes after $ms ms, $holds runs"
        for run in $(seq "$holds"); do
            dir="$work/hold-$meets-$ms-$run"
            fresh "$dir"
            if [ "$meets" = open ]; then
                editing=(SAVE1.E2S "$first" 1 HELD) holding=(SAVE1.E2S "$ms" "$game" "$gameForce" HELD)
            else
                editing=(SAVE1.E2S "$first" 1 HELD COMMIT) holding=(SAVE1.E2S "$ms" "$game" "$gameForce" HELD COMMIT)
            fi
            (cd "$dir" && wine_step "$race" edit "${editing[@]}" >"$work/editor.txt") &
            editor=$!
            (cd "$dir" && wine_step "$race" hold "${holding[@]}" >/dev/null)
            wait "$editor"
            reported="$(done_of "$work/editor.txt")"
            raised="$(force "$dir" "$first")"
            kept="$(force "$dir" "$game")"
            said="done"
            [ "$reported" = 1 ] || said="$(tr -d '\r' <"$work/editor.txt" | sed -n 's/^refused [0-9]* //p')"
            echo "run $run: editor: $said; its raise in the file: $([ "$raised" = 1 ] && echo yes || echo no); the game's byte kept: $([ "$kept" = "$gameForce" ] && echo yes || echo no)"
            [ "$kept" = "$gameForce" ] || { echo "FAIL: the game's write was undone"; failed=1; }
            if [ "$reported" = 1 ] && [ "$raised" != 1 ]; then
                echo "FAIL: the editor reported done and its raise is missing"
                failed=1
            fi
            if [ "$reported" != 1 ] && [ "$raised" = 1 ]; then
                echo "FAIL: the editor reported a refusal and its raise is in the file"
                failed=1
            fi
        done
    done
done
exit "$failed"

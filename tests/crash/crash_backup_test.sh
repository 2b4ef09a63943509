#!/usr/bin/env bash
# Kills a save of the editing session, which backs the save up before it
# writes, on entering each of its file-system calls in turn:
#   crash_backup_test.sh TOOL
# The save must be wholly old or wholly new; every file under a backup's
# final name (SAVE1.E2S.<stamp>.bak, in 存档备份 or the user's folder) must
# hold the old save whole; only hidden temporary files may stay besides. A
# save after the kill must succeed and leave the new file.
set -uo pipefail

tool="$1"

source "$(dirname "${BASH_SOURCE[0]}")/crash_common.sh"

crash_calls getdents64
export XDG_DATA_HOME="$work/data"
mkdir "$dir" "$work/ref"

"$tool" make "$work/old" 200 || exit 1
cp "$work/old" "$work/ref/SAVE1.E2S"
"$tool" session-edit "$work/ref/SAVE1.E2S" || { echo "FAIL: the session's save does not work" >&2; exit 1; }
cp "$work/ref/SAVE1.E2S" "$work/new"
cp "$work/old" "$save"

fail() {
    echo "FAIL [$call when=$n]: $*" >&2
    failures=$((failures + 1))
}

# Every backup under a final name holds the old save whole; nothing but
# hidden temporary files stays beside them.
check_backups() {
    local f name
    while IFS= read -r -d '' f; do
        name="${f##*/}"
        if [[ "$name" =~ ^SAVE1\.E2S\.[0-9]{8}-[0-9]{6}(-[0-9]+)?\.bak$ ]]; then
            cmp -s "$f" "$work/old" || fail "the backup \"$name\" is not the old save whole"
        elif [[ "$name" != .SAVE1.E2S.*.tmp ]]; then
            fail "\"$name\" was left among the backups"
        fi
    done < <(find "$dir/存档备份" "$XDG_DATA_HOME" -type f -print0 2>/dev/null)
}

reset() {
    cp "$work/old" "$save"
    find "$dir" -mindepth 1 -maxdepth 1 ! -name SAVE1.E2S -exec rm -rf {} +
    rm -rf "$XDG_DATA_HOME"
}

call=none n=0
strace -f -y -qq -o "$log" -e trace="$calls" "$tool" session-edit "$save" >/dev/null ||
    { echo "FAIL: the save fails under strace" >&2; exit 1; }
compgen -G "$dir/存档备份/SAVE1.E2S.*.bak" >/dev/null ||
    { echo "FAIL: the save took no backup" >&2; exit 1; }
# What no kill can show, a power cut would: the backup's temporary file is
# flushed before its rename, and its folder after it.
first_line_after() { from="$1" re="$2" awk 'NR > ENVIRON["from"] && $0 ~ ENVIRON["re"] { print NR; exit }' "$log"; }
backup_renamed="$(first_line_after 0 '^[0-9]+ +renameat2?\(.*"SAVE1\.E2S\.[0-9]+-[0-9]+(-[0-9]+)?\.bak".*= 0$')"
backup_temp_synced="$(first_line_after 0 "^[0-9]+ +fsync\\([0-9]+<$dir/[^/>]+/\\.SAVE1\\.E2S\\.[0-9a-f]+\\.tmp>\\) = 0$")"
if [ -z "$backup_renamed" ] || [ -z "$backup_temp_synced" ] ||
    [ "$backup_temp_synced" -gt "$backup_renamed" ]; then
    echo "FAIL: the backup's temporary file is not flushed before its rename" >&2
    exit 1
fi
# The folder as the rename names it, matched as it is written.
folder="$(sed -n "${backup_renamed}p" "$log" | sed -E 's/^[0-9]+ +renameat2?\([0-9]+<([^>]*)>.*/\1/')"
folder_synced="$(from="$backup_renamed" folder="$folder" awk 'NR > ENVIRON["from"] &&
    index($0, "fsync(") && index($0, "<" ENVIRON["folder"] ">) = 0") { print NR; exit }' "$log")"
if [ -z "$folder_synced" ]; then
    echo "FAIL: the backup's folder is not flushed after the rename" >&2
    exit 1
fi
calls_used
reset

runs=0
interrupted=0
report=()
for call in "${used[@]}"; do
    n=1
    while :; do
        strace -f -y -qq -o "$log" -e trace="$calls" -e inject="$call:signal=KILL:when=$n" \
            "$tool" session-edit "$save" >/dev/null 2>"$work/stderr"
        rc=$?
        runs=$((runs + 1))
        state="$("$tool" compare "$work/old" "$work/new" "$save")"
        if ! grep -q -E '\+\+\+ killed by SIGKILL' "$log"; then
            [ "$rc" -eq 0 ] || fail "the save failed with nothing injected: $(cat "$work/stderr")"
            [ "$state" = new ] || fail "the completed save left the $state bytes"
            check_backups
            reset
            break
        fi
        interrupted=$((interrupted + 1))
        [ "$state" = old ] || [ "$state" = new ] || fail "the file holds the $state bytes"
        check_backups
        if ! "$tool" session-edit "$save" 2>"$work/stderr"; then
            fail "the save after the kill failed: $(cat "$work/stderr")"
        fi
        state="$("$tool" compare "$work/old" "$work/new" "$save")"
        [ "$state" = new ] || fail "the save after the kill left the $state bytes"
        check_backups
        reset
        n=$((n + 1))
    done
    report+=("$call×$((n - 1))")
done

crash_finish "backup/kill: $runs runs, $interrupted interrupted; calls: ${report[*]}"

#!/usr/bin/env bash
# Interrupts one save at each of its file-system calls in turn and checks what
# is left on disk.
#   crash_test.sh TOOL replace|inplace kill|eio|enospc
# replace: a plain save, written beside the original and renamed over it.
# inplace: the save has a second hard link, so the records are patched in place.
# kill:    the process is killed on entering the call; the file must be wholly
#          old or wholly new (in place: only the records' bytes may differ
#          from the old file, each from the old or the new file). A save made
#          after it must succeed, leave the new file and remove any temporary
#          file the killed one left. Once, a save stopped before its commit
#          keeps its temporary file through a second save.
# eio/enospc: the call fails; a failure must be reported with the original
#          intact, or, when the failing call comes after the rename, with the
#          new file in place (in place: after the write of the records), unless
#          the rename, an exchange of the two names, was undone by a second
#          one: the file it displaced could not be checked, and the original
#          is back; a
#          success must leave the new file. enospc: the failure reported is a
#          full disk.
# strace keeps one invocation counter per system call, so N counts the calls
# of one system call at a time: every call of every kind gets its turn.
set -uo pipefail

tool="$1"
path="$2"
fault="$3"

source "$(dirname "${BASH_SOURCE[0]}")/crash_common.sh"

case "$fault" in
kill) action="signal=KILL" ;;
eio) action="error=EIO" ;;
enospc) action="error=ENOSPC" ;;
*) echo "unknown fault $fault" >&2; exit 2 ;;
esac

crash_calls
mkdir "$dir"

"$tool" make "$work/old" 200 || exit 1
cp "$work/old" "$work/new"
"$tool" edit "$work/new" || { echo "FAIL: the plain save does not work" >&2; exit 1; }
cp "$work/old" "$save"
if [ "$path" = inplace ]; then
    ln "$save" "$dir/linked.bak"
fi

fail() {
    echo "FAIL [$call when=$n]: $*" >&2
    sed 's/^/    /' "$log" | grep -E 'INJECTED|killed|rename|\+\+\+' | head -5 >&2
    failures=$((failures + 1))
}

# Checks the directory after a run: visible saves, leftovers, the link.
check_directory() {
    local allow_leftover="$1" name
    while IFS= read -r name; do
        [ "$name" = SAVE1.E2S ] && continue
        if [[ "${name,,}" == save*.e2s ]]; then
            fail "a second save \"$name\" is visible"
        elif [ "$name" = linked.bak ]; then
            :
        elif [ "$allow_leftover" != yes ]; then
            fail "\"$name\" was left behind"
        fi
    done < <(ls -A "$dir")
    if [ "$path" = inplace ] && [ "$(stat -c %i "$save")" != "$(stat -c %i "$dir/linked.bak")" ]; then
        fail "the save lost its identity: the hard link no longer shares it"
    fi
}

reset() {
    cp "$work/old" "$save"
    find "$dir" -mindepth 1 -maxdepth 1 ! -name SAVE1.E2S ! -name linked.bak -exec rm -rf {} +
}

run() {
    strace -f -y -qq -o "$log" -e trace="$calls" -e inject="$call:$action:when=$n" \
        "$tool" edit "$save" >/dev/null 2>"$work/stderr"
}

if [ "$path" = replace ]; then
    commit_pattern='^[0-9]+ +rename.*= 0$'
else
    commit_pattern='^[0-9]+ +pwrite64\([0-9]+<[^>]*/SAVE1\.E2S>.*= [0-9]+$'
fi

# Which calls the save makes, and which path it takes.
call=none n=0
strace -f -y -qq -o "$log" -e trace="$calls" "$tool" edit "$save" >/dev/null ||
    { echo "FAIL: the save fails under strace" >&2; exit 1; }
if [ "$path" = replace ] && ! grep -q '^[0-9]* *rename' "$log"; then
    echo "FAIL: the plain save did not replace the file" >&2
    exit 1
fi
if [ "$path" = inplace ] && grep -q '^[0-9]* *rename' "$log"; then
    echo "FAIL: the save of a hard-linked file replaced it" >&2
    exit 1
fi
# What no injection can show, a power cut would: the flushes must be there.
first_line() { grep -n -m1 -E "$1" "$log" | cut -d: -f1; }
if [ "$path" = replace ]; then
    renamed="$(first_line '^[0-9]+ +rename.*= 0$')"
    temp_synced="$(first_line '^[0-9]+ +fsync\([0-9]+<[^>]*/\.SAVE1\.E2S\.[^>]*>\) = 0$')"
    dir_synced="$(first_line "^[0-9]+ +fsync\\([0-9]+<$dir>\\) = 0$")"
    if [ -z "$temp_synced" ] || [ "$temp_synced" -gt "$renamed" ]; then
        echo "FAIL: the temporary file is not flushed before the rename" >&2
        exit 1
    fi
    if [ -z "$dir_synced" ] || [ "$dir_synced" -lt "$renamed" ]; then
        echo "FAIL: the directory is not flushed after the rename" >&2
        exit 1
    fi
else
    written="$(first_line "$commit_pattern")"
    synced="$(first_line '^[0-9]+ +fsync\([0-9]+<[^>]*/SAVE1\.E2S>\) = 0$')"
    if [ -z "$written" ] || [ -z "$synced" ] || [ "$synced" -lt "$written" ]; then
        echo "FAIL: the records written in place are not flushed" >&2
        exit 1
    fi
fi
calls_used
reset

runs=0
interrupted=0
report=()
for call in "${used[@]}"; do
    n=1
    while :; do
        run
        rc=$?
        runs=$((runs + 1))
        state="$("$tool" compare "$work/old" "$work/new" "$save")"
        injected_line="$(grep -n -m1 -E 'INJECTED|\+\+\+ killed by SIGKILL' "$log" | cut -d: -f1)"
        if [ -z "$injected_line" ]; then
            # The call has no N-th invocation: the save ran to its end.
            [ "$rc" -eq 0 ] || fail "the save failed with nothing injected: $(cat "$work/stderr")"
            [ "$state" = new ] || fail "the completed save left the $state bytes"
            check_directory no
            reset
            break
        fi
        interrupted=$((interrupted + 1))
        injected="$(sed -n "${injected_line}p" "$log")"
        # The save's commit point: the rename, or in place the write itself.
        committed=no
        if head -n "$injected_line" "$log" | grep -q -E "$commit_pattern"; then
            committed=yes
        fi
        if [ "$path" = replace ] &&
            [ "$(grep -c -E '^[0-9]+ +renameat2\(.*RENAME_EXCHANGE\) = 0$' "$log")" -ge 2 ]; then
            committed=no
        fi
        ok_states="old new"
        [ "$path" = inplace ] && ok_states="old new records-mix"
        [[ " $ok_states " == *" $state "* ]] || fail "the file holds a mix of old and new bytes"
        if [ "$fault" = kill ]; then
            # A killed save may leave its hidden temporary file, never a visible
            # one; the next save removes it.
            if [ "$path" = replace ]; then
                check_directory yes
            else
                check_directory no
            fi
            if ! "$tool" resave "$work/old" "$save" 2>"$work/stderr"; then
                fail "the save after the kill failed: $(cat "$work/stderr")"
            fi
            state="$("$tool" compare "$work/old" "$work/new" "$save")"
            [ "$state" = new ] || fail "the save after the kill left the $state bytes"
            check_directory no
        else
            # How the program reports is judged for the calls on the save's
            # own files; a failing call of the loader or of a sanitizer's
            # runtime may end the program any way it likes.
            ours=no
            [[ "$injected" == *"$dir"* ]] && ours=yes
            if [ "$rc" -gt 127 ]; then
                [ "$ours" = no ] || fail "the program died (exit $rc) instead of reporting the failure"
            elif [ "$rc" -eq 0 ]; then
                [ "$state" = new ] || fail "success reported, but the file holds the $state bytes"
                # Only a failed close may pass unreported, the data flushed before
                # it, or a failure after the commit: the save has happened then.
                if [ "$ours" = yes ] && [ "$committed" = no ] &&
                    [[ ! "$injected" =~ ^[0-9]+\ +close\( ]]; then
                    fail "success reported although this call failed: $injected"
                fi
            else
                if [ "$committed" = yes ] && [ "$path" = replace ] && [ "$ours" = yes ]; then
                    fail "a failure reported after the file was replaced: $(cat "$work/stderr")"
                fi
                if [ "$state" != old ] && [ "$committed" = no ] && [ "$ours" = yes ]; then
                    fail "failure reported before the commit, but the file holds the $state bytes"
                fi
                if [ "$fault" = enospc ] && [ "$ours" = yes ] &&
                    ! grep -q -E '^(load|save) failed \[NoSpace\]' "$work/stderr"; then
                    fail "a full disk reported as: $(cat "$work/stderr")"
                fi
            fi
            # A failed save removes its temporary file, unless that removal failed.
            if [[ "$injected" =~ ^[0-9]+\ +unlink ]]; then
                check_directory yes
            else
                check_directory no
            fi
        fi
        reset
        n=$((n + 1))
    done
    report+=("$call×$((n - 1))")
done

# A save stopped at the flush of its temporary file is still running and holds
# the save locked: a second save waits for it a moment, then refuses, and
# leaves the running save's temporary file alone. The first save then
# completes.
held=""
if [ "$path" = replace ] && [ "$fault" = kill ]; then
    call=fsync n=1
    strace -f -qq -o "$log" -e trace=fsync -e inject=fsync:signal=STOP:when=1 \
        "$tool" edit "$save" >/dev/null 2>"$work/stderr" &
    first=$!
    # Waits for the stop itself, not for a length of time. A traced process
    # also shows "t" at each of its system calls, so the tracer's own word
    # that the stop came is what counts.
    stopped=no
    for _ in $(seq 1 600); do
        tracee="$(pgrep -P "$first" -x crash_save_tool || true)"
        if [ -n "$tracee" ] && grep -q 'stopped by SIGSTOP' "$log" 2>/dev/null &&
            [[ "$(ps -o stat= -p "$tracee")" == [tT]* ]]; then
            stopped=yes
            break
        fi
        sleep 0.05
    done
    if [ "$stopped" = no ]; then
        fail "the first save never stopped at its flush"
    else
        mapfile -t before < <(ls -A "$dir" | grep -v -x SAVE1.E2S)
        [ "${#before[@]}" -eq 1 ] || fail "the stopped save has no temporary file: ${before[*]}"
        if "$tool" resave "$work/old" "$save" 2>"$work/stderr2" ||
            ! grep -q '^save failed \[Busy\]' "$work/stderr2"; then
            fail "the second save ran alongside the first: $(cat "$work/stderr2")"
        fi
        mapfile -t after < <(ls -A "$dir" | grep -v -x SAVE1.E2S)
        [ "${after[*]}" = "${before[*]}" ] || fail "the running save's temporary file was removed"
        kill -CONT "$tracee"
        wait "$first"
        rc=$?
        [ "$rc" -eq 0 ] || fail "the first save failed (exit $rc: $(cat "$work/stderr"))"
        state="$("$tool" compare "$work/old" "$work/new" "$save")"
        [ "$state" = new ] || fail "the two saves left the $state bytes"
        check_directory no
        held="; a second save waits for a running one, then refuses"
    fi
    reset
fi

# The flush of the directory fails after the rename: the save has happened,
# and saving the same roster again works (it is not taken for another
# program's change).
renewed=""
if [ "$path" = replace ] && [ "$fault" = eio ]; then
    call=fsync n=2
    if ! strace -f -qq -o "$log" -e trace=fsync -e inject=fsync:error=EIO:when=2 \
        "$tool" edit-twice "$save" >/dev/null 2>"$work/stderr"; then
        fail "a save whose directory flush failed is reported as: $(cat "$work/stderr")"
    fi
    grep -q "INJECTED" "$log" || fail "the directory's flush was not the second fsync"
    state="$("$tool" compare "$work/old" "$work/new" "$save")"
    [ "$state" = new ] || fail "the save left the $state bytes"
    check_directory no
    renewed="; a failure after the rename is a save"
    reset
    # A directory that refuses the rename (EPERM) gets the records in place,
    # and no temporary file stays.
    call=rename n=all
    if ! strace -f -qq -o "$log" -e inject='?rename,?renameat,?renameat2:error=EPERM' \
        "$tool" edit "$save" >/dev/null 2>"$work/stderr"; then
        fail "a save whose rename was refused failed: $(cat "$work/stderr")"
    fi
    grep -q "INJECTED" "$log" || fail "the save made no rename"
    state="$("$tool" compare "$work/old" "$work/new" "$save")"
    [ "$state" = new ] || fail "the save whose rename was refused left the $state bytes"
    check_directory no
    renewed+="; a refused rename writes in place"
    reset
    # Where the file system keeps no locks, a clean-up cannot tell a running
    # save's temporary file from a killed one's: only those older than a few
    # minutes go.
    call=flock n=all
    young="$dir/.SAVE1.E2S.0123abcd.tmp"
    old="$dir/.SAVE1.E2S.89abcdef.tmp"
    echo running >"$young"
    echo killed >"$old"
    touch -d '1 hour ago' "$old"
    if ! strace -f -qq -o "$log" -e inject=flock:error=ENOLCK "$tool" edit "$save" \
        >/dev/null 2>"$work/stderr"; then
        fail "a save without locks failed: $(cat "$work/stderr")"
    fi
    grep -q "INJECTED" "$log" || fail "the save took no lock"
    state="$("$tool" compare "$work/old" "$work/new" "$save")"
    [ "$state" = new ] || fail "the save without locks left the $state bytes"
    [ -f "$young" ] || fail "without locks, a temporary file of a running save was removed"
    [ ! -e "$old" ] || fail "without locks, the old leftover of a killed save was kept"
    rm -f "$young"
    check_directory no
    renewed+="; without locks only old leftovers go"
    reset
fi

crash_finish "$path/$fault: $runs runs, $interrupted interrupted; calls: ${report[*]}$held$renewed"

# What the crash tests share: under CI a crash test that cannot run fails,
# since nothing else catches what it does; elsewhere it is skipped (77). Then
# the calls traced, the work directory, the failure count and the summary.
# Sourced by crash_test.sh and crash_backup_test.sh.
cannot_run() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $1: the crash test cannot run" >&2
        exit 1
    fi
    echo "$1: crash tests skipped"
    exit 77
}
if ! command -v strace >/dev/null 2>&1; then
    cannot_run "strace is not installed"
fi
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
    cannot_run "strace cannot trace processes here (ptrace refused)"
fi

# The file-system calls, and any named after them; "?" lets strace pass over
# those this machine lacks.
crash_calls() {
    local c
    calls=""
    for c in openat open creat newfstatat fstat stat lstat statx access faccessat faccessat2 \
        read pread64 readv preadv write pwrite64 writev pwritev lseek ftruncate fallocate \
        fchmod fchmodat chmod fchown fchownat fsync fdatasync syncfs readlink readlinkat \
        rename renameat renameat2 link linkat unlink unlinkat mkdir mkdirat close flock flistxattr \
        "$@"; do
        calls+="${calls:+,}?$c"
    done
}

# LeakSanitizer cannot run under ptrace: a sanitizer build runs here without it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work="$(mktemp -d "${TMPDIR:-/tmp}/e2s-crash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
dir="$work/game"
save="$dir/SAVE1.E2S"
log="$work/strace.log"

failures=0
# The calls the traced run made, each once, into `used`.
calls_used() {
    mapfile -t used < <(sed -E -n 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$log" | sort -u)
}

# The summary line, then the exit code the checks earned.
crash_finish() {
    echo "$1"
    if [ "$failures" -ne 0 ]; then
        echo "$failures failed checks" >&2
        exit 1
    fi
}

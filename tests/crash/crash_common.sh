# What the crash tests share: under CI a crash test that cannot run fails,
# since nothing else catches what it does; elsewhere it is skipped (77).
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

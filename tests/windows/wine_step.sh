# Sourced by the scripts that run the Windows test programs under Wine.
#   wine_step PROGRAM.exe ARGS...   runs it under $wine, passing its output
# through and returning its code.
# Now and then, with many Wine programs started at once, Wine ends before the
# program has run at all, silently and with a failing code. Each test program
# says "started" on its error output first thing, so a failing run without it
# never reached the program and did nothing: it is said and started again, up
# to three times. A program that ran and failed is reported as it is.
wine_step() {
    local said status attempt
    said="$(mktemp)"
    for attempt in 1 2 3; do
        status=0
        "$wine" "$@" 2>"$said" || status=$?
        grep -av $'^started\r\\?$' "$said" >&2 || true
        if [ "$status" -eq 0 ] || grep -qa '^started' "$said" || [ "$attempt" -eq 3 ]; then
            break
        fi
        echo "wine_step: Wine ended with code $status before $(basename -- "$1") started (attempt $attempt); starting it again" >&2
    done
    rm -f "$said"
    return "$status"
}

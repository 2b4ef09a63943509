#!/usr/bin/env bash
# Fails, naming each, on an include in core/ that runs up or across its
# folders: each folder includes its own headers and those of the folders
# below it only. Usage: include_layers.sh ROOT (the folder holding core/), or
# include_layers.sh --allowed to print the allowed upward includes.
set -euo pipefail
root="${1:?usage: include_layers.sh ROOT | --allowed}"

# Each folder of core, and the folders it may include besides its own.
declare -A below=(
    [files]=""
    [format]="files"
    [saves]="files"
    [backups]="files"
    [session]="files format saves backups"
)

# The includes allowed against the table, each as "including file: included
# header", and no others: the player's texts, which these files still use.
upward=(
    # The file layer's failures, worded for the player.
    "core/files/rewrite.h: core/session/texts.h"
    "core/files/system_linux.cpp: core/session/texts.h"
    "core/files/system_windows.cpp: core/session/texts.h"
    # The words of the sides in the lists, and a failed backup's cause.
    "core/format/sides.cpp: core/session/texts.h"
    "core/backups/backup.cpp: core/session/texts.h"
)

if [ "$root" = --allowed ]; then
    [ "${#upward[@]}" -eq 0 ] || printf '%s\n' "${upward[@]}"
    exit 0
fi
cd "$root"
[ -d core ] || { echo "no core/ in $root"; exit 2; }
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

declare -A used=()
while IFS= read -r file; do
    folder="${file#core/}"
    if [[ "$folder" != */* ]]; then
        fail "$file lies in no folder of core"
        continue
    fi
    folder="${folder%%/*}"
    if [[ ! -v below[$folder] ]]; then
        fail "$file lies in core/$folder/, which the table does not name"
        continue
    fi
    while IFS= read -r header; do
        target="${header#core/}"
        target="${target%%/*}"
        if [[ "$header" != core/*/* || ! -v below[$target] ]]; then
            fail "$file includes $header, in no folder of core"
            continue
        fi
        [ "$target" = "$folder" ] && continue
        [[ " ${below[$folder]} " == *" $target "* ]] && continue
        entry="$file: $header"
        if [ "${#upward[@]}" -gt 0 ] && printf '%s\n' "${upward[@]}" | grep -qxF -- "$entry"; then
            used[$entry]=1
            continue
        fi
        allowed="its own headers"
        for lower in ${below[$folder]}; do
            allowed+=" and core/$lower/"
        done
        fail "$file includes $header: core/$folder/ may include only $allowed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(core\/[^"]*\)".*/\1/p' "$file")
done < <(find core -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)

# An allowance no include needs any more goes from the list.
for entry in ${upward[@]+"${upward[@]}"}; do
    [[ -v used[$entry] ]] || fail "\"$entry\" is allowed, but no such include is left: take it off the list"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures fault(s) against core's folders"
    exit 1
fi
echo "every include in core/ runs down its folders"

#!/usr/bin/env bash
# Fails, naming each, on an include in core/ that runs up or across its
# folders: each folder includes its own headers and those of the folders
# below it only. Usage: include_layers.sh ROOT (the folder holding core/).
set -euo pipefail
root="${1:?usage: include_layers.sh ROOT}"

# Each folder of core, and the folders it may include besides its own.
declare -A below=(
    [files]=""
    [texts]="files"
    [format]="files texts"
    [saves]="files texts"
    [backups]="files texts"
    [session]="files texts format saves backups"
)

cd "$root"
[ -d core ] || { echo "no core/ in $root"; exit 2; }
failures=0
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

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
        allowed="its own headers"
        for lower in ${below[$folder]}; do
            allowed+=" and core/$lower/"
        done
        fail "$file includes $header: core/$folder/ may include only $allowed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\(core\/[^"]*\)".*/\1/p' "$file")
done < <(find core -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)

if [ "$failures" -gt 0 ]; then
    echo "$failures fault(s) against core's folders"
    exit 1
fi
echo "every include in core/ runs down its folders"

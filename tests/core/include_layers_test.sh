#!/usr/bin/env bash
# The include check itself, over small trees of core made here: each case a
# tree holding the case's own file, whether the check passes it, and what
# its failure names.
set -euo pipefail
check="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/include_layers.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

base() {
    mkdir -p "$1/core"
}

# name | file | its include ("" for none) | passes | what the failure names
cases=(
    "own folder and those below|core/session/session.cpp|core/format/roster.h|yes|"
    "within the bottom folder|core/files/rewrite.cpp|core/files/system.h|yes|"
    "format up to the texts|core/format/sides.cpp|core/texts/texts.h|yes|"
    "format up to session|core/format/roster.cpp|core/session/session.h|no|core/format/roster.cpp includes core/session/session.h"
    "files up to the texts|core/files/system_linux.cpp|core/texts/texts.h|no|core/files/system_linux.cpp includes core/texts/texts.h"
    "texts up to format|core/texts/texts.h|core/format/sides.h|no|core/texts/texts.h includes core/format/sides.h"
    "files up to format|core/files/rewrite.h|core/format/record.h|no|core/files/rewrite.h includes core/format/record.h"
    "saves across to backups|core/saves/save_names.cpp|core/backups/backup.h|no|core/saves/save_names.cpp includes core/backups/backup.h"
    "backups across to saves|core/backups/retention.h|core/saves/virtual_store.h|no|core/backups/retention.h includes core/saves/virtual_store.h"
    "a header outside the folders|core/format/edit.h|core/record.h|no|core/format/edit.h includes core/record.h, in no folder"
    "a file outside the folders|core/loose.h||no|core/loose.h lies in no folder"
    "a folder the table lacks|core/extra/thing.h||no|core/extra/thing.h lies in core/extra/"
)
failed=0
for entry in "${cases[@]}"; do
    IFS='|' read -r name file include passes names <<<"$entry"
    tree="$work/${name// /_}"
    base "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    if [ -n "$include" ]; then
        printf '#pragma once\n#include <string>\n  #  include "%s" // why\n' "$include" >>"$tree/$file"
    else
        echo '#pragma once' >>"$tree/$file"
    fi
    status=0
    output="$(bash "$check" "$tree" 2>&1)" || status=$?
    if [ "$passes" = yes ] && [ "$status" -ne 0 ]; then
        echo "FAIL [$name]: the check refused the tree (exit $status):"
        echo "$output"
        failed=1
    elif [ "$passes" = no ] && [ "$status" -ne 1 ]; then
        echo "FAIL [$name]: the check passed the tree or broke (exit $status):"
        echo "$output"
        failed=1
    elif [ -n "$names" ] && ! grep -qF -- "$names" <<<"$output"; then
        echo "FAIL [$name]: the failure does not name \"$names\":"
        echo "$output"
        failed=1
    else
        echo "ok [$name]"
    fi
done
exit "$failed"

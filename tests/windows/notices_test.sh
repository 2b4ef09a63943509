#!/usr/bin/env bash
# The notices scripts/build-windows packs, made for this build's program and
# its Qt, cover every third-party part found in the program.
#   notices_test.sh PROGRAM.exe QT_PREFIX WORKDIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."
source "$root/scripts/qt-windows"
program="$1" prefix="$2" work="$3"
mkdir -p "$work"
e2s_qt_notices "$prefix" >"$work/THIRD-PARTY-NOTICES.txt"
bash "$here/check_notices.sh" "$program" "$work/THIRD-PARTY-NOTICES.txt"

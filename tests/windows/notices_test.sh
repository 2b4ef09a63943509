#!/usr/bin/env bash
# The notices scripts/build-windows packs, made for this build's program and
# its Qt, cover every third-party part found in the program.
#   notices_test.sh PROGRAM.exe QT_PREFIX WORKDIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/../.."
source "$root/scripts/qt-windows"
program="$1" prefix="$2" work="$3"
version="$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
src="$(e2s_qt_source "$version")"
mkdir -p "$work"
/usr/bin/python3 "$root/scripts/third_party_notices.py" "$src" "$prefix" "$version" \
    "$root/ui/resources/E2SSansSC-OFL.txt" >"$work/THIRD-PARTY-NOTICES.txt"
bash "$here/check_notices.sh" "$program" "$work/THIRD-PARTY-NOTICES.txt"

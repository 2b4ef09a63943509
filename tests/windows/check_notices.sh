#!/usr/bin/env bash
# Every third-party part whose marks are in the program has its section in
# the notices: a mark is a text that the part's code or data puts into the
# program, a section a heading ending in [ID] (scripts/third_party_notices.py).
#   check_notices.sh PROGRAM.exe THIRD-PARTY-NOTICES.txt
set -euo pipefail
program="$1" notices="$2"

# ID|how the mark is looked for (text: in the program's strings; name: a
# resource name, which Qt keeps in UTF-16)|the mark
marks=(
    "qt|text|QWidget"
    "qt-zlib|text|inflate 1\.[0-9]"
    "qt-libpng|text|libpng version"
    "qt-freetype|text|FreeType"
    "qt-harfbuzz-ng|text|HB_OPTIONS"
    "qt-pcre2|text|quantifier does not follow a repeatable item"
    "qt-md4c|text|malformed table in Markdown input"
    "qt-unicode-cldr|text|Asia/Shanghai"
    "mingw-w64|text|Mingw-w64 runtime failure"
    "gcc-runtime|text|St9exception"
    "shared-mime-info|text|freedesktop\.org\.xml"
    "qt-translations|name|qtbase_zh_CN.qm"
    "font|name|E2SSansSC-Regular.otf"
)

texts="$(strings -a "$program")"
names="$(strings -a -e b "$program"; strings -a -e l "$program")"
headings="$(tr -d '\r' <"$notices" | grep -o '\[[A-Za-z0-9_-]*\]$' || true)"
found=() missing=()
for mark in "${marks[@]}"; do
    IFS='|' read -r id kind pattern <<<"$mark"
    if [ "$kind" = text ]; then haystack="$texts"; else haystack="$names"; fi
    grep -q -e "$pattern" <<<"$haystack" || continue
    found+=("$id")
    grep -qxF "[$id]" <<<"$headings" || missing+=("$id")
done
# A program without Qt's marks is not the program this checks.
if [ ${#found[@]} -eq 0 ] || [ "${found[0]}" != qt ]; then
    echo "FAIL: $program shows none of Qt's marks; the marks no longer match the program"
    exit 1
fi
echo "parts found in $program: ${found[*]}"
if [ ${#missing[@]} -gt 0 ]; then
    echo "FAIL: $notices has no section for: ${missing[*]}"
    exit 1
fi

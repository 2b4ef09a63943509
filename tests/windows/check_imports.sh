#!/usr/bin/env bash
# The released program must run from its own directory on a bare Windows: it
# is a GUI program, every DLL it imports is one that Windows itself ships, and
# it imports at start none that Windows would look for in its directory.
#   check_imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump="$1" program="$2"

# Windows' own DLLs (lower case) that a Qt Widgets program may use. msvcrt.dll
# is the C runtime every Windows carries, which mingw-w64 links against.
declare -A windows_dll
for dll in advapi32.dll authz.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll d2d1.dll \
    d3d11.dll d3d12.dll d3d9.dll dwmapi.dll dwrite.dll dxgi.dll gdi32.dll imm32.dll kernel32.dll \
    mpr.dll msvcrt.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll setupapi.dll shcore.dll \
    shell32.dll shlwapi.dll user32.dll userenv.dll uxtheme.dll version.dll winmm.dll winspool.drv \
    ws2_32.dll wtsapi32.dll; do
    windows_dll[$dll]=1
done

headers="$("$objdump" -p "$program")"
if ! grep -q '^Subsystem[[:space:]].*(Windows GUI)' <<<"$headers"; then
    echo "FAIL: $program is not a Windows GUI program:"
    grep '^Subsystem' <<<"$headers" || true
    exit 1
fi
mapfile -t imported < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
if [ ${#imported[@]} -eq 0 ]; then
    echo "FAIL: no import table read from $program"
    exit 1
fi
foreign=()
for dll in "${imported[@]}"; do
    case "$dll" in
    api-ms-win-*) ;;
    *) [ -n "${windows_dll[$dll]:-}" ] || foreign+=("$dll") ;;
    esac
done
echo "$program imports: ${imported[*]}"
if [ ${#foreign[@]} -gt 0 ]; then
    echo "FAIL: DLLs that Windows does not ship: ${foreign[*]}"
    exit 1
fi
# Loaded as the program starts, before it limits the DLL search to the system
# directory: only kernel32 and the C runtime (known DLLs, never taken from the
# program's directory) and API sets (never files); every other DLL must be
# delay-loaded (app/CMakeLists.txt).
early=()
for dll in "${imported[@]}"; do
    case "$dll" in
    kernel32.dll | msvcrt.dll | api-ms-win-*) ;;
    *) early+=("$dll") ;;
    esac
done
if [ ${#early[@]} -gt 0 ]; then
    echo "FAIL: DLLs loaded at start, before the DLL search is limited to the system directory: ${early[*]}"
    exit 1
fi

#!/usr/bin/env bash
# e2sedit.exe under Wine in a real X server with a window manager, driven with
# real key presses and mouse clicks: in a plain directory and in one whose
# name holds Chinese characters, the window shows its caption and a 428 x 313
# client area in a frame that does not size it, centred on the screen, a save is loaded, one general's force set to 99 and saved, the
# file checked to hold exactly that change and its backup the save as it was,
# the backup restored from the save list's menu and its window (Shift+F10,
# then the keys),
# and 退出 ends the program with exit code 0. In a game folder under Program
# Files (x86) whose saves also live in its VirtualStore twin under the
# prefix's LocalAppData (Wine does not redirect, so the twin is filled by
# hand): the list holds the saves of both, a save in both folders and one only
# in the twin are read from and written into the twin, the game folder's copy
# left as it was, and a save only in the game folder whose write is refused
# (read-only: Wine runs as root, and a chmod 444 file is a read-only file to
# Windows, which the save refuses as access denied) lands in the twin. Given
# the two planted DLLs, the same again in a game directory
# that holds DLLs under the names of the system DLLs the program uses, some
# built for 64-bit Windows and some for 32-bit, which Wine is told to prefer
# to its own: the program works as before and loads none of them.
#   real_window.sh WINE PROGRAM.exe SAVE_PROBE.exe WORKDIR [PLANTED64.dll PLANTED32.dll]
# With E2S_SCREENSHOT=FILE.png and DEMO=make_demo_saves.exe in the environment
# it instead shows a general of a demo save and writes a picture of the window.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/deps"
source "$(dirname "${BASH_SOURCE[0]}")/wine_step.sh"
wine="$1" program="$2" probe="$3" work="$4" planted64="${5:-}" planted32="${6:-}"

caption="霁川录WIN95版存档修改器"
generals=20
export LC_ALL=C.UTF-8
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"

fail() {
    echo "FAIL: $*"
    exit 1
}

xvfb="" wm="" editor=""
finish() {
    [ -n "$editor" ] && kill "$editor" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
}
trap finish EXIT

mkdir -p "$work"
e2s_start_xvfb "$work" xvfb || fail "no X server for the run"
openbox >"$work/openbox.log" 2>&1 &
wm=$!

# A prefix of this run's own, so that Wine's desktop process knows this display.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
fi

# Each step acts on the window it means and waits for its effect; a failing
# step shows the screen, the windows and the editor's output (scripts/xdrive).
XD_CLASS='^e2sedit\.exe$' XD_LOG="$work/editor.log" XD_WORK="$work" XD_MAIN=""
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xdrive"
fail() { xd_fail "$@"; }

# Starts the editor from $1 (copied there) with $2 as the working directory
# and sets window, X and Y to its main window and its client area's origin.
start() {
    xd_begin "start the editor in $1"
    xd_seen=()
    cp "$program" "$1/e2sedit.exe"
    (cd "$2" && exec "$wine" "$1/e2sedit.exe") >"$work/editor.log" 2>&1 &
    editor=$!
    # Searched for again until one is found that stays to be measured: Wine
    # makes and drops windows of its own while the program starts, and a
    # search that meets one vanishing fails (BadWindow).
    local info="" _
    for _ in $(seq 1200); do
        window="$(xd_windows | head -n 1)"
        [ -n "$window" ] && info="$(xwininfo -id "$window" 2>/dev/null)" && break
        info=""
        sleep 0.1
    done
    [ -n "$info" ] || fail "the window did not appear: $(cat "$work/editor.log")"
    X="$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")"
    Y="$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")"
    W="$(sed -n 's/^ *Width: *//p' <<<"$info")"
    H="$(sed -n 's/^ *Height: *//p' <<<"$info")"
    XD_MAIN="$window"
}
# Clicks at a point of the client area.
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
# The window's frame does not size it and has no maximise button, as its
# style says, and it stands in the middle of the screen, its title bar on it.
check_frame() {
    local style
    style="$(wine_step "$probe" style | tr -d '\r')" || fail "no style of the window"
    (( (style & 0x00040000) == 0 )) || fail "the window has a sizing border: style $style"
    (( (style & 0x00010000) == 0 )) || fail "the window has a maximise button: style $style"
    local screen_w screen_h
    read -r screen_w screen_h < <(xdotool getdisplaygeometry)
    # The frame the window manager draws (_NET_FRAME_EXTENTS: left, right,
    # top, bottom) is centred, title bar and all. The program centres the frame
    # Windows would draw; under Wine the manager's own differs from it by a few
    # pixels.
    local extents="" left right top bottom _
    for _ in $(seq 100); do
        extents="$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/^.*= *//p' | tr -d ' ')"
        [ -n "$extents" ] && break
        sleep 0.1
    done
    IFS=, read -r left right top bottom <<<"$extents"
    [ -n "$bottom" ] || fail "the window manager told no frame of the window"
    (( top > 0 )) || fail "the frame has no title bar: extents $extents"
    local frame_x=$((X - left)) frame_y=$((Y - top))
    local frame_w=$((W + left + right)) frame_h=$((H + top + bottom))
    local across=$((frame_x + frame_w / 2 - screen_w / 2)) down=$((frame_y + frame_h / 2 - screen_h / 2))
    (( across >= -4 && across <= 4 && down >= -4 && down <= 4 )) ||
        fail "the window is not centred: frame ${frame_w}x${frame_h} at $frame_x, $frame_y"
    (( frame_y >= 0 )) || fail "the title bar is off the screen: frame at $frame_x, $frame_y"
    echo "window style $style: no sizing border, no maximise button; frame ${frame_w}x${frame_h} centred at $frame_x, $frame_y"
}

# Loads the first save of the list, confirming the message that follows.
load_first() {
    xd_settled "load the first save"
    click 42 33
    xdotool click --repeat 2 --delay 80 1
    xd_answer "the load's message" Return      # "截入存档文件完成!"
    xd_settled "back from the load's message"
}
# Chooses the general $1 entries below the top of the general list.
choose_general() {
    xd_settled "choose general $1"
    click 278 54
    xd_await_menus "the general list dropped down" 1
    local downs=()
    for _ in $(seq "$1"); do downs+=(Down); done
    xdotool key Home "${downs[@]}" Return
    xd_await_menus "the general list closed on general $1" 0
}
# Sets the third general's force (record 2) to 99 and saves, confirming the message.
save_force_99() {
    choose_general 2                            # the third general, record 2
    click 284 125                               # 武力
    xdotool key ctrl+a
    xdotool type 99
    xdotool key Tab
    click 242 26                                # 存盘
    xd_answer "the save's message" Return      # "存盘成功完成!"
    xd_settled "back from the save's message"
}
# Ends the editor with its 退出 button; fails unless it exits with code 0.
quit() {
    xd_settled "退出"
    click 386 26
    local status=0
    timeout 60 tail --pid="$editor" -f /dev/null || fail "the editor did not end after 退出"
    wait "$editor" || status=$?
    editor=""
    [ "$status" -eq 0 ] || fail "the editor ended with exit code $status: $(cat "$work/editor.log")"
}

if [ -n "${E2S_SCREENSHOT:-}" ]; then
    game="$work/demo"
    rm -rf "$game"
    mkdir -p "$game"
    (cd "$game" && "$wine" "$DEMO" .) || fail "no demo saves made"
    start "$game" "$work"
    load_first
    choose_general 3
    click 196 209                               # the second item slot
    sleep 0.5                                   # the list's highlight is drawn
    xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$E2S_SCREENSHOT"
    quit
    echo "Screenshot: $E2S_SCREENSHOT"
    exit 0
fi

# System DLLs that Windows would look for in the program's directory first,
# and that old games' directories hold their own copies of.
planted_names=(winmm version d3d9 d3d11 dxgi dwrite dwmapi userenv wtsapi32 netapi32 authz uxtheme
    d2d1 mpr winspool.drv ddraw dsound dinput comctl32 msimg32 dbghelp)

# Fills $1 with the planted DLLs: those named in $2 (space-separated) built for
# 32-bit Windows, the others for 64-bit.
plant() {
    local name file
    for name in "${planted_names[@]}"; do
        file="$name"
        [[ "$file" == *.* ]] || file="$file.dll"
        if [[ " $2 " == *" $name "* ]]; then
            cp "$planted32" "$1/$file"
        else
            cp "$planted64" "$1/$file"
        fi
    done
}

# run_in GAME_DIR [THIRTY_TWO_BIT_NAMES]: with a second argument, the game
# directory holds the planted DLLs.
run_in() {
    local game="$1"
    echo "== In $game"
    rm -rf "$game"
    mkdir -p "$game" "$work/elsewhere"
    local overrides="$WINEDLLOVERRIDES"
    if [ $# -gt 1 ]; then
        plant "$game" "$2"
        export WINEDLLOVERRIDES="$overrides;$(IFS=,; echo "${planted_names[*]}")=n,b"
        echo "planted: ${planted_names[*]}; 32-bit: $2"
    fi
    (cd "$game" && wine_step "$probe" make SAVE1.E2S "$generals") || fail "no save made"
    cp "$game/SAVE1.E2S" "$work/made.E2S"
    start "$game" "$work/elsewhere"

    [ "$(xdotool getwindowname "$window")" = "$caption" ] ||
        fail "caption is '$(xdotool getwindowname "$window")', not '$caption'"
    [ "$W" -eq 428 ] && [ "$H" -eq 313 ] || fail "client area ${W} x ${H}, not 428 x 313"
    check_frame

    load_first
    save_force_99

    local changes
    changes="$(changes_of "$game" SAVE1.E2S "$generals")"
    [ "$changes" = "hero 2 Atk 99" ] || fail "the save's changes are not only general 2's force 99: $changes"
    # The save first backed up the file as it was.
    local backups=("$game"/存档备份/SAVE1.E2S.*.bak)
    [ "${#backups[@]}" -eq 1 ] && [ -f "${backups[0]}" ] || fail "the save took no backup: ${backups[*]}"
    cmp -s "${backups[0]}" "$work/made.E2S" || fail "the backup is not the save as it was"

    # The backup restored from the list's menu: Shift+F10 on the current row
    # opens it with 恢复备份… active, Return opens the restore window, whose
    # Return restores the newest backup, then 确定 (the question defaults to
    # 取消).
    xd_settled "restore from the menu"
    click 42 33
    xd_park_pointer
    xdotool key shift+F10
    xd_await_menus "the list's menu" 1
    # The menu makes its first entry active just after it shows: a Return
    # before then finds none, and is pressed again.
    local _
    for _ in 1 2 3 4 5; do
        xdotool key Return
        xd_menus_shown 0 20 && break
    done
    xd_await_menus "the menu closed on 恢复备份…" 0
    xd_answer "the restore window" Return
    xd_answer "the restore's question" shift+Tab space
    xd_answer "the restore's message" Return   # "已从备份恢复存档!"
    xd_answer "the reload's message" Return    # "截入存档文件完成!"
    xd_settled "back from the restore"
    quit

    cmp -s "$game/SAVE1.E2S" "$work/made.E2S" || fail "the restore did not bring the save back"
    backups=("$game"/存档备份/SAVE1.E2S.*.bak)
    [ "${#backups[@]}" -eq 2 ] || fail "the restore did not back up the saved file first: ${backups[*]}"
    echo "window '$caption', client area $W x $H; general 2's force saved as 99, nothing else changed, the file backed up first; restored from the menu; exit code 0"
    if [ $# -gt 1 ]; then
        export WINEDLLOVERRIDES="$overrides"
        local loaded
        loaded="$(cd "$game" && find . -name '*.loaded' | sort | tr '\n' ' ')"
        [ -z "$loaded" ] || fail "the program loaded DLLs of the game's directory: $loaded"
        echo "no DLL of the game's directory loaded"
    fi
}

# Loads the save in row $1 of the list (0 the first) with 读取 and sets the
# third general's force to 99 and saves it, confirming each message.
edit_row() {
    xd_settled "load row $1"
    click 42 33
    local downs=()
    for _ in $(seq "$1"); do downs+=(Down); done
    [ "${#downs[@]}" -eq 0 ] || xdotool key "${downs[@]}"
    click 170 26                                # 读取
    xd_answer "the load's message of row $1" Return  # "截入存档文件完成!"
    xd_settled "back from the load of row $1"
    save_force_99
}

# changes_of DIR FILE COUNT: the probe's report of a save.
changes_of() { (cd "$1" && wine_step "$probe" changes "$2" "$3" | tr -d '\r'); }

run_virtual_store() {
    local folder="霁川录 游戏"
    local programs local_app_data game twin
    programs="$("$wine" winepath -u 'C:\Program Files (x86)' 2>/dev/null | tr -d '\r')"
    local_app_data="$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')"
    [ -d "$programs" ] || fail "no Program Files (x86) in the prefix: '$programs'"
    [[ "$local_app_data" == [A-Za-z]:\\* ]] || fail "no LocalAppData in the prefix: '$local_app_data'"
    game="$programs/$folder"
    twin="$("$wine" winepath -u "$local_app_data" 2>/dev/null | tr -d '\r')/VirtualStore/Program Files (x86)/$folder"
    echo "== In $game, twin $twin"
    rm -rf "$game" "$twin"
    mkdir -p "$game" "$twin" "$work/elsewhere"
    # SAVE1 in both folders (the game folder's stale copy has fewer generals),
    # SAVE2 only in the game folder and read-only, SAVE3 only in the twin.
    (cd "$game" && wine_step "$probe" make SAVE1.E2S 12 && wine_step "$probe" make SAVE2.E2S 16) ||
        fail "no save made"
    (cd "$twin" && wine_step "$probe" make SAVE1.E2S "$generals" && wine_step "$probe" make SAVE3.E2S 18) ||
        fail "no save made"
    chmod 444 "$game/SAVE2.E2S"
    local stale refused twin1 twin3
    stale="$(sha256sum <"$game/SAVE1.E2S")"
    refused="$(sha256sum <"$game/SAVE2.E2S")"
    twin1="$(sha256sum <"$twin/SAVE1.E2S")"
    twin3="$(sha256sum <"$twin/SAVE3.E2S")"

    start "$game" "$work/elsewhere"
    edit_row 0                                  # SAVE1: the twin's
    edit_row 1                                  # SAVE2: the game folder's, refused
    edit_row 2                                  # SAVE3: only the twin's
    quit

    [ "$(changes_of "$twin" SAVE1.E2S "$generals")" = "hero 2 Atk 99" ] ||
        fail "the twin's SAVE1 does not hold exactly the edit: $(changes_of "$twin" SAVE1.E2S "$generals")"
    [ "$(sha256sum <"$game/SAVE1.E2S")" = "$stale" ] || fail "the game folder's SAVE1 changed"
    [ -f "$twin/SAVE2.E2S" ] || fail "the refused save of SAVE2 did not reach the twin"
    [ "$(changes_of "$twin" SAVE2.E2S 16)" = "hero 2 Atk 99" ] ||
        fail "the twin's new SAVE2 is not the game folder's with the edit: $(changes_of "$twin" SAVE2.E2S 16)"
    [ "$(sha256sum <"$game/SAVE2.E2S")" = "$refused" ] || fail "the game folder's SAVE2 changed"
    [ "$(changes_of "$twin" SAVE3.E2S 18)" = "hero 2 Atk 99" ] ||
        fail "the twin's SAVE3 does not hold exactly the edit: $(changes_of "$twin" SAVE3.E2S 18)"
    # The twin's copies were backed up beside them before their write, and so
    # was the refused game folder's SAVE2 before the twin's new copy hid it;
    # that copy was never written.
    local backup found
    for backup in "SAVE1.E2S:$twin1" "SAVE2.E2S:$refused" "SAVE3.E2S:$twin3"; do
        found=("$twin/存档备份/${backup%%:*}".*.bak)
        [ ${#found[@]} -eq 1 ] && [ -f "${found[0]}" ] ||
            fail "no single backup of the twin's ${backup%%:*}: ${found[*]}"
        [ "$(sha256sum <"${found[0]}")" = "${backup#*:}" ] ||
            fail "the backup of ${backup%%:*} is not the save as it was"
    done
    local left
    left="$(cd "$twin" && ls -A | grep -v '^SAVE[123]\.E2S$\|^存档备份$' || true)$(cd "$twin/存档备份" && ls -A | grep -v '^SAVE[123]\.E2S\.[0-9-]*\.bak$' || true)$(cd "$game" && ls -A | grep -v '^SAVE[12]\.E2S$\|^e2sedit\.exe$' || true)"
    [ -z "$left" ] || fail "files left behind: $left"
    chmod 644 "$game/SAVE2.E2S"
    echo "the list held both folders' saves; SAVE1 and SAVE3 saved into the twin, SAVE2's refused save made the twin's copy; the game folder's copies unchanged"
}

run_virtual_store
run_in "$work/game"
run_in "$work/游戏目录/霁川录 存档"
if [ -n "$planted64" ]; then
    run_in "$work/老游戏" "winmm d3d9 ddraw"
    run_in "$work/老游戏" "version dwmapi uxtheme dwrite d3d11 dxgi userenv comctl32"
fi

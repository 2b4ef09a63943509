#!/usr/bin/env bash
# The same commit gives the same package byte for byte: the commit is cloned
# twice, into directories of different names and lengths, and each clone's
# scripts/build-windows makes its package, the second with its files dated
# another day, in another time zone and with another umask, and, given a
# QT_CACHE, with a Qt for Windows of that cache folder, built there afresh
# when it holds none (as on another machine); e2sedit.exe and every file of
# dist/ must be equal. A player who rebuilds from the source zip gets the
# same program too: the zip, unpacked as it is, without git, is built with no
# network and a build cache holding nothing but the Qt for Windows already
# built, so that Qt's source comes from the zip's qt6-base/ alone; it makes
# the same e2sedit.exe and e2sedit-win64.zip, and its configure line gives
# the date that Qt was built with.
# Builds only the program (Qt comes from the machine's cache), and Qt once
# more in QT_CACHE when that has none.
#   reproducible.sh REPOSITORY WORKDIR [QT_CACHE]
set -euo pipefail
repo="$1" work="$2" qt_cache="${3:-}"
commit="$(git -C "$repo" rev-parse HEAD)"
rm -rf "$work"
mkdir -p "$work"
first="$work/a" second="$work/第二次构建-second-build"
for dir in "$first" "$second"; do
    git clone -q --no-local "$repo" "$dir/src"
    git -C "$dir/src" checkout -q --detach "$commit"
done
# The second checkout as if made on another day.
find "$second/src" -exec touch -h -d '2001-02-03 04:05:06' {} +
# build DIR SOURCE [COMMAND...]: scripts/build-windows of SOURCE, run
# through COMMAND, building in DIR/build and packing into DIR/dist.
build() {
    local dir="$1" src="$2"
    shift 2
    E2S_WIN_BUILD_DIR="$dir/build" E2S_DIST_DIR="$dir/dist" "$@" bash "$src/scripts/build-windows" \
        >"$dir/build.log" 2>&1 || { cat "$dir/build.log"; echo "FAIL: scripts/build-windows in $dir"; exit 1; }
}
build "$first" "$first/src"
if [ -n "$qt_cache" ]; then
    mkdir -p "$qt_cache"
    (umask 077 && export XDG_CACHE_HOME="$(cd "$qt_cache" && pwd)" && TZ=Asia/Shanghai build "$second" "$second/src")
else
    (umask 077 && TZ=Asia/Shanghai build "$second" "$second/src")
fi

# The source zip's source, as a player unpacks it (executables kept
# executable), built where no git repository is.
unpacked="$work/源码包-from-the-source-zip"
/usr/bin/python3 - "$first/dist/e2sedit-win64-source.zip" "$unpacked/zip" <<'EOF'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        path = z.extract(info, sys.argv[2])
        if (info.external_attr >> 16) & 0o111:
            os.chmod(path, 0o755)
EOF
source=("$unpacked"/zip/e2sedit-*/)
[ ${#source[@]} -eq 1 ] && [ -d "${source[0]}" ] && [ ! -e "${source[0]}/.git" ] ||
    { echo "FAIL: the source zip holds no e2sedit-*/ source without git"; exit 1; }
# A cache of its own with a copy of the first build's Qt for Windows and
# nothing else: no Qt source, no apt lists.
qt_prefix="$(bash -c 'source "$1" && e2s_qt_windows && echo "$E2S_QT_WIN_PREFIX"' _ "$first/src/scripts/qt-windows")"
zip_cache="$unpacked/cache"
mkdir -p "$zip_cache/e2sedit"
cp -a "$qt_prefix" "$zip_cache/e2sedit/"
# No network where a network namespace of its own can be had.
offline=()
if unshare -n true 2>/dev/null; then
    offline=(unshare -n)
elif unshare -rn true 2>/dev/null; then
    offline=(unshare -rn)
else
    echo "== No network namespace here: the build from the source zip has the network, unused" >&2
fi
build "$unpacked" "${source[0]%/}" env XDG_CACHE_HOME="$zip_cache" "${offline[@]}"
grep -q "source package from the source zip's" "$unpacked/build.log" ||
    { cat "$unpacked/build.log"; echo "FAIL: the build from the source zip took Qt's source from elsewhere"; exit 1; }
qt_src=("$zip_cache"/e2sedit/src/qt6-base_*/debian/changelog)
qt_date="$(dpkg-parsechangelog -l "${qt_src[0]}" -S Timestamp)"
grep -qx "  SOURCE_DATE_EPOCH=$qt_date" "$unpacked/zip/qt6-base/configure-line.txt" || {
    echo "FAIL: qt6-base/configure-line.txt of the source zip does not give SOURCE_DATE_EPOCH=$qt_date:"
    grep SOURCE_DATE_EPOCH "$unpacked/zip/qt6-base/configure-line.txt"
    exit 1
}

differ=()
cmp -s "$first/build/app/e2sedit.exe" "$second/build/app/e2sedit.exe" || differ+=(e2sedit.exe)
mapfile -t files < <(cd "$first/dist" && find . -type f -printf '%P\n' | LC_ALL=C sort)
mapfile -t others < <(cd "$second/dist" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[ "${files[*]}" = "${others[*]}" ] || { echo "FAIL: dist/ holds ${files[*]} and ${others[*]}"; exit 1; }
for f in "${files[@]}"; do
    cmp -s "$first/dist/$f" "$second/dist/$f" || differ+=("dist/$f")
done
cmp -s "$first/build/app/e2sedit.exe" "$unpacked/build/app/e2sedit.exe" || differ+=("e2sedit.exe from the source zip")
cmp -s "$first/dist/e2sedit-win64.zip" "$unpacked/dist/e2sedit-win64.zip" ||
    differ+=("e2sedit-win64.zip from the source zip")
(cd "$first/dist" && sha256sum -c --quiet SHA256SUMS) || { echo "FAIL: dist/SHA256SUMS does not match"; exit 1; }
listed="$(cut -c67- "$first/dist/SHA256SUMS" | LC_ALL=C sort | tr '\n' ' ')"
unlisted="$(printf '%s\n' "${files[@]}" | grep -vx SHA256SUMS | tr '\n' ' ')"
[ "$listed" = "$unlisted" ] || { echo "FAIL: SHA256SUMS lists $listed, dist/ holds $unlisted"; exit 1; }
echo "commit $commit, built in $first, in $second${qt_cache:+ (Qt of $qt_cache)} and from the source zip in $unpacked:"
sha256sum "$first/build/app/e2sedit.exe" "$second/build/app/e2sedit.exe" "$unpacked/build/app/e2sedit.exe" | sed 's|  .*/\([^/]*\)/build/|  \1: |'
cat "$first/dist/SHA256SUMS"
if [ ${#differ[@]} -gt 0 ]; then
    echo "FAIL: the builds differ in ${differ[*]}"
    exit 1
fi
echo "the three builds are byte for byte the same"

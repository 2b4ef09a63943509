#!/usr/bin/python3
"""Writes THIRD-PARTY-NOTICES.txt of the Windows program to standard output.

The Qt part comes from Qt's own record of its third-party code: the
qt_attribution.json files of the Qt source, each kept when the part it
describes is in the Qt that was built (a module the program links, a
feature that is on, a bundled library that was made), each with its
licence file. The other parts (the compilers' runtime, the MIME database
Qt carries, Qt's translated texts, the font) are written by hand once in
scripts/third-party-notices.txt, whose @LICENSE NAME@ lines stand for
Qt's copy of that licence text and @FONT@ for the font's own notice.

  third_party_notices.py QT_SOURCE QT_PREFIX QT_VERSION FONT_NOTICE

Every section starts with a line ending in [ID]; tests/windows/
check_notices.sh looks the sections up by those."""

import glob
import json
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HAND_WRITTEN = os.path.join(ROOT, "scripts", "third-party-notices.txt")

# Which attribution files (folders under the Qt source) describe code that is
# in the program, and when. "always": in Qt Core, Gui or Widgets whatever the
# configuration; "feature:NAME": in it when that Qt feature is on;
# "lib:NAME": when Qt built its own copy of that library. None: not in a
# Windows program of Core, Gui and Widgets (the reason beside it).
PARTS = {
    "src/corelib/text": "always",
    "src/corelib/tools": "always",
    "src/gui/painting": "always",
    "src/gui/text": "feature:pdf",
    "src/3rdparty/blake2": "always",
    "src/3rdparty/md4": "always",
    "src/3rdparty/md5": "always",
    "src/3rdparty/sha1": "always",
    "src/3rdparty/sha3": "always",
    "src/3rdparty/rfc6234": "always",
    "src/3rdparty/easing": "feature:easingcurve",
    "src/3rdparty/double-conversion": "feature:doubleconversion",
    "src/3rdparty/tinycbor": "feature:cborstreamreader",
    "src/3rdparty/md4c": "feature:textmarkdownreader",
    "src/3rdparty/icc": "feature:pdf",
    "src/3rdparty/freetype": "lib:BundledFreetype",
    "src/3rdparty/harfbuzz-ng": "lib:BundledHarfbuzz",
    "src/3rdparty/libpng": "lib:BundledLibpng",
    "src/3rdparty/pcre2": "lib:BundledPcre2",
    "src/3rdparty/zlib": "lib:BundledZLIB",
    "src/3rdparty/VulkanMemoryAllocator": None,  # Vulkan is off
    "src/3rdparty/android": None,  # Android only
    "src/3rdparty/forkfd": None,  # Unix only
    "src/3rdparty/gradle": None,  # Android's build tool
    "src/3rdparty/libjpeg": None,  # configured without JPEG
    "src/3rdparty/libpsl": None,  # Qt Network, not built
    "src/3rdparty/pixman": None,  # ARM NEON only
    "src/3rdparty/wasm": None,  # WebAssembly only
    "src/3rdparty/xcb": None,  # X11 only
    "src/corelib/kernel": None,  # macOS only
    "src/dbus": None,  # Qt D-Bus, not built
    "src/gui/opengl": None,  # OpenGL is off
    "src/gui/vulkan": None,  # Vulkan is off
    "src/network/kernel": None,  # Qt Network, not built
    "src/plugins/platforms/cocoa": None,  # macOS only
    "src/testlib/3rdparty": None,  # Qt Test, not linked into the program
}


def underline(title):
    return title + "\n" + "=" * len(title) + "\n"


def enabled_features(prefix):
    features = set()
    for pri in glob.glob(os.path.join(prefix, "mkspecs", "modules", "qt_lib_*.pri")):
        with open(pri, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*QT\.\w+\.enabled_features\s*=(.*)", line)
                if m:
                    features.update(m.group(1).split())
    return features


def kept(condition, features, prefix):
    if condition == "always":
        return True
    kind, name = condition.split(":", 1)
    if kind == "feature":
        return name in features
    return os.path.exists(os.path.join(prefix, "lib", f"libQt6{name}.a"))


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().rstrip() + "\n"


def as_list(value):
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def qt_part(src, prefix, version):
    features = enabled_features(prefix)
    found = sorted(
        os.path.relpath(os.path.dirname(p), src)
        for p in glob.glob(os.path.join(src, "src", "**", "qt_attribution.json"), recursive=True)
    )
    unknown = [d for d in found if d not in PARTS]
    if unknown:
        sys.exit("third_party_notices.py: no rule for the attribution files in " + ", ".join(unknown))
    out = []
    for folder in found:
        condition = PARTS[folder]
        if condition is None or not kept(condition, features, prefix):
            continue
        with open(os.path.join(src, folder, "qt_attribution.json"), encoding="utf-8") as f:
            entries = as_list(json.loads(f.read(), strict=False))
        for e in entries:
            title = f"Part of Qt: {e['Name']} ({folder}) [qt-{e['Id']}]"
            out.append("\n\n" + underline(title) + "\n")
            for key, label in (("QtUsage", "Used"), ("Path", "Path"), ("Files", "Files"),
                               ("Version", "Version"), ("License", "Licence")):
                value = " ".join(str(v) for v in as_list(e.get(key)))
                if value:
                    out.append(f"{label}: {' '.join(value.split())}\n")
            if e.get("Copyright"):
                out.append("\n" + e["Copyright"].strip() + "\n")
            for lic in as_list(e.get("LicenseFile")) + as_list(e.get("LicenseFiles")):
                out.append("\n" + read(os.path.normpath(os.path.join(src, folder, lic))))
    head = underline(f"Qt {version.split('+')[0]} (Qt Core, Qt Gui, Qt Widgets) [qt]") + f"""
The program is linked statically with Qt, licensed under the GNU Lesser
General Public License version 3 (LGPL-3.0), whose text follows; it adds its
terms to the GNU General Public License version 3 in LICENSE.txt. Qt is
built from Debian's qt6-base source package, version {version}, which
e2sedit-win64-source.zip holds as fetched, with the configure line and the
toolchain file used. The parts of Qt that Qt's own attribution files list as
third-party code follow the licence, those that are in this build.

""" + read(os.path.join(src, "LICENSES", "LGPL-3.0-only.txt"))
    return head + "".join(out)


def hand_written(src, font_notice):
    text = read(HAND_WRITTEN)

    def licence(m):
        return read(os.path.join(src, "LICENSES", m.group(1) + ".txt"))

    text = re.sub(r"^@LICENSE ([\w.-]+)@\n", licence, text, flags=re.M)
    return text.replace("@FONT@\n", read(font_notice))


def main():
    src, prefix, version, font_notice = sys.argv[1:5]
    sys.stdout.write(
        "e2sedit.exe holds the following third-party parts, each listed with its\n"
        "licence; the program as a whole is licensed under the GPL-3.0-or-later\n"
        "(LICENSE.txt). The source of the program and of Qt is in\n"
        "e2sedit-win64-source.zip, published beside e2sedit-win64.zip: unpack it and\n"
        "follow its BUILDING.txt, which runs scripts/build-windows on Debian 12, to\n"
        "rebuild the program, also with a changed Qt.\n\n"
    )
    sys.stdout.write(qt_part(src, prefix, version))
    sys.stdout.write("\n\n" + hand_written(src, font_notice))


if __name__ == "__main__":
    main()

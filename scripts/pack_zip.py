#!/usr/bin/python3
"""Packs a zip the same byte for byte from the same input, on any machine,
on any day: entries in the order given, each dated SOURCE_DATE_EPOCH, with
no owner, no extra fields and fixed permissions; names in UTF-8, flagged as
such, so that Windows shows Chinese names rightly.

  pack_zip.py OUT.zip ENTRY...
ENTRY is NAME=FILE (a file, deflated), NAME=@FILE (a file stored as it is,
for archives already compressed) or PREFIX=tar:FILE (every file of a tar
archive, such as git archive makes, under PREFIX, in the archive's order,
executables marked executable for Unix)."""

import os
import sys
import tarfile
import time
import zipfile


def date():
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    return time.gmtime(max(epoch, 315532800))[:6]  # a zip dates nothing before 1980


def entry(name, executable=None, stored=False):
    info = zipfile.ZipInfo(name, date())
    info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
    if executable is None:
        info.create_system = 0  # MS-DOS: no Unix permissions, as Windows makes them
        info.external_attr = 0
    else:
        info.create_system = 3
        info.external_attr = (0o100755 if executable else 0o100644) << 16
    return info


def main():
    out, entries = sys.argv[1], sys.argv[2:]
    tmp = out + ".tmp"
    with zipfile.ZipFile(tmp, "w") as z:
        for item in entries:
            name, source = item.split("=", 1)
            if source.startswith("tar:"):
                with tarfile.open(source[4:]) as tar:
                    for member in tar:
                        if member.isfile():
                            data = tar.extractfile(member).read()
                            z.writestr(entry(name + member.name, bool(member.mode & 0o111)), data)
                        elif member.issym() or member.islnk():
                            sys.exit(f"pack_zip.py: {member.name} is a link, which a zip cannot hold")
            else:
                stored = source.startswith("@")
                with open(source.lstrip("@"), "rb") as f:
                    z.writestr(entry(name, stored=stored), f.read())
    os.replace(tmp, out)


if __name__ == "__main__":
    main()

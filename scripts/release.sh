#!/bin/sh
# Makes the release archive for AviUtl's users, Sorvane-<version>.zip: the 32-bit Sorvane.auf
# (built as scripts/test-windows.sh builds it, and checked as it checks it) and the readme in
# Japanese and in English, from release/readme-*.txt, with the version CMake holds.
# Usage: scripts/release.sh [BUILD_DIR [OUTPUT_DIR]]  (defaults: build-win-i686, build-release)
#
# The readmes are UTF-8 with a byte order mark and CRLF line ends. Shift_JIS is the editor's own
# tradition, but it shows as mojibake on Windows set to any other language, and the English
# readme names the sliders in Japanese too. Notepad opens UTF-8 with the mark correctly on every
# Windows version (without the mark only since Windows 10 1903) and shows bare LF line ends as
# line breaks only since Windows 10 1809.
#
# The same commit gives the same archive byte for byte: the plug-in is linked without a time,
# every entry carries the commit's time (or SOURCE_DATE_EPOCH's) and the same permissions, and
# the entries are in name order.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-win-i686}
out=${2:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    > /dev/null
cmake --build "$build" --target sorvane_plugin
version=$(scripts/project-version.sh "$build")
tests/windows/check_dll.sh "$build/Sorvane.auf" "$version"
mkdir -p "$out"
python3 - "$build/Sorvane.auf" "$version" "${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}" \
    "$out/Sorvane-$version.zip" << 'PYTHON'
import os
import re
import sys
import time
import zipfile

plugin, version, epoch, archive = sys.argv[1:]
stamp = time.gmtime(int(epoch))


def readme(language):
    text = open(f"release/readme-{language}.txt", encoding="utf-8").read()
    if not re.search(rf"^{re.escape(version)}\s", text, re.MULTILINE):
        sys.exit(f"release: release/readme-{language}.txt says nothing of what changed in {version}")
    text = text.replace("@VERSION@", version).replace("@DATE@", time.strftime("%Y-%m-%d", stamp))
    return ("\ufeff" + text.replace("\n", "\r\n")).encode("utf-8")


entries = {
    "Sorvane.auf": open(plugin, "rb").read(),
    "Sorvane-readme-en.txt": readme("en"),
    "Sorvane-readme-ja.txt": readme("ja"),
}
partial = archive + ".part"
with zipfile.ZipFile(partial, "w") as z:
    for name in sorted(entries):
        info = zipfile.ZipInfo(name, date_time=stamp[:6])
        info.create_system = 3  # Unix, so that the permissions below are read as such
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, entries[name], compresslevel=9)
os.replace(partial, archive)
print(archive)
PYTHON

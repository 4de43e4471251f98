#!/bin/sh
# The release archive: scripts/release.sh run twice, the second time in a fresh build folder,
# gives the same bytes; the archive's name agrees with `sorvane --version`; it holds the plug-in
# and the two readmes in the form Notepad reads; and its Sorvane.auf, unpacked, loads, filters as
# the Linux build does and shows its version through Windows' own service under 32-bit Wine.
# Needs the Linux build (scripts/build.sh) and build-win-i686 (scripts/test-windows.sh).
set -eu
cd "$(dirname "$0")/../.."
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
first=$(scripts/release.sh build-win-i686 "$dir/first" | tail -n 1)
second=$(scripts/release.sh "$dir/build" "$dir/second" | tail -n 1)
cmp "$first" "$second"
version=$(scripts/project-version.sh build-win-i686)
if [ "$(basename "$first")" != "Sorvane-$version.zip" ] || [ "$(build/sorvane --version | head -n 1)" != "sorvane $version" ]; then
    echo "release_test: $(basename "$first") and '$(build/sorvane --version | head -n 1)' disagree"
    exit 1
fi

python3 - "$first" "$dir/unpacked" "$version" << 'PYTHON'
import sys
import zipfile

archive, unpacked, version = sys.argv[1:]
names = {"Sorvane.auf", "Sorvane-readme-en.txt", "Sorvane-readme-ja.txt"}
with zipfile.ZipFile(archive) as z:
    if set(z.namelist()) != names:
        sys.exit(f"release_test: the archive holds {z.namelist()}")
    z.extractall(unpacked)
# What each readme must tell, in its own language where the editor shows no other: the
# settings and the menus by the names the editor shows, and the sections a plug-in's readme has.
must_tell = ["輝度L", "輝度H", "色L", "色H", "強", "Cache Reset", "SSE", "plugins", "aviutl.exe", version,
             "［フィルタ］", "［設定］→［Sorvaneの設定］", "LargeAddressAware", "AviUtl2", "Wine"]
sections = {
    "en": ["What it does", "What it needs", "Installing", "Using it", "Memory", "Cache Reset", "Uninstalling",
           "Known limits", "What changed", "Licence", "Disclaimer", "Author"],
    "ja": ["概要", "動作環境", "導入方法", "使い方", "メモリ", "Cache Reset", "アンインストール", "既知の制限",
           "更新履歴", "ライセンス", "免責事項", "作者"],
}
words = {"en": ["thread"], "ja": ["スレッド"]}
# MIT's terms travel with every copy: the licence's text, from its copyright line on.
licence = open("LICENSE", encoding="utf-8").read()
licence_lines = [line.strip() for line in licence[licence.index("Copyright"):].splitlines()]


def script(c):
    if "\u3040" <= c <= "\u309f":
        return "hiragana"
    if "\u30a0" <= c <= "\u30ff":
        return "katakana"
    if "\u4e00" <= c <= "\u9fff":
        return "kanji"
    return None


for language in ("en", "ja"):
    name = f"Sorvane-readme-{language}.txt"
    raw = open(f"{unpacked}/{name}", "rb").read()
    problems = []
    if not raw.startswith(b"\xef\xbb\xbf"):
        problems.append("no UTF-8 byte order mark")
    if raw.count(b"\n") != raw.count(b"\r\n") or raw.count(b"\r") != raw.count(b"\r\n"):
        problems.append("a line end other than CRLF")
    text = raw.decode("utf-8-sig")
    lines = text.split("\r\n")
    problems += [f"no {w!r}" for w in must_tell + words[language] if w not in text]
    problems += [f"no section {s!r}" for s in sections[language]
                 if not any(a == s and b and set(b) == {"-"} for a, b in zip(lines, lines[1:]))]
    stripped = [line.strip() for line in lines]
    if not any(stripped[i:i + len(licence_lines)] == licence_lines for i in range(len(stripped))):
        problems.append("not the whole of LICENSE from its copyright line on")
    # A line may end after punctuation or where the script changes, never where hiragana,
    # katakana or kanji go on at the start of the next line: that is where the old readme broke
    # words ("ぼやけ始め" / "ます").
    for number, (a, b) in enumerate(zip(lines, lines[1:]), 1):
        if a.strip() and b.strip() and script(a[-1]) and script(a[-1]) == script(b.lstrip()[0]):
            problems.append(f"line {number} breaks inside a word: {a[-6:]!r} / {b.lstrip()[:6]!r}")
    if "@" in text:
        problems.append("a placeholder left")
    if problems:
        sys.exit(f"release_test: {name}: " + "; ".join(problems))
print(f"release_test: {archive.rsplit('/', 1)[-1]} is reproducible and holds {', '.join(sorted(names))}")
PYTHON

wine=/usr/lib/wine/wine
if [ "$(scripts/runs-32bit.sh 2>/dev/null)" != native ]; then
    echo "SKIPPED: the release archive's Sorvane.auf under Wine: this machine does not run 32-bit x86 programs"
    exit 0
fi
if [ ! -x "$wine" ] || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIPPED: the release archive's Sorvane.auf under Wine: 32-bit Wine (wine32:i386) is not installed"
    exit 0
fi
cmake --build build-win-i686 --target windows_host_test > /dev/null
build/tests/session_dump build/Sorvane.so "$dir/linux_session.bin"
WINEPREFIX="$PWD/build-win-i686/wineprefix" WINEDEBUG=-all xvfb-run -a "$wine" build-win-i686/windows_host_test.exe \
    --shipped "$dir/unpacked/Sorvane.auf" "$version" "$dir/linux_session.bin" "$dir/settings_window.bmp"
echo "release_test: the archive's Sorvane.auf passed under 32-bit Wine"

#!/bin/sh
# Installs the Debian 12 packages that building and testing Sorvane need. Run as root.
# Where the machine runs 32-bit x86 programs, also 32-bit Wine, for the shipped Sorvane.auf.
# fonts-vlgothic: the smallest of Debian's Japanese fonts; Wine draws the settings window's code
# page 932 names with it where the editor asks for its Japanese interface font. mkvtoolnix: its
# mkvmerge states HDR mastering metadata, stereo 3D and spherical video in test clips, which
# FFmpeg's command cannot write into Matroska.
set -eu
cd "$(dirname "$0")/.."

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev binutils pkg-config libgtest-dev libbenchmark-dev
libavformat-dev libavcodec-dev libswresample-dev libswscale-dev libavutil-dev ffmpeg
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xauth
g++-multilib qemu-user time parallel gnuplot-nox fonts-dejavu-core fonts-vlgothic python3 strace mkvtoolnix
libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
gstreamer1.0-plugins-good python3-gi gir1.2-gstreamer-1.0"

missing_of() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

install() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing packages:$1; run this script as root" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $1
}

# shellcheck disable=SC2086  # one argument per package
missing=$(missing_of $PACKAGES)
[ -z "$missing" ] || install "$missing"

if [ "$(scripts/runs-32bit.sh 2>/dev/null)" = native ]; then
    missing=$(missing_of wine32:i386)
    if [ -n "$missing" ]; then
        if ! dpkg --print-foreign-architectures | grep -qx i386; then
            [ "$(id -u)" -eq 0 ] || { echo "install-deps: needs root to add the i386 architecture" >&2; exit 1; }
            dpkg --add-architecture i386
        fi
        install "$missing"
    fi
fi

#!/bin/sh
# Installs the Debian 12 packages that building and testing Sorvane need. Run as root.
set -eu

PACKAGES="cmake ninja-build g++ clang libclang-rt-14-dev binutils pkg-config libgtest-dev libbenchmark-dev
libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 xvfb xauth"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing packages:$missing; run this script as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends $missing

#!/bin/sh
# The 32-bit Sorvane.auf under 32-bit Wine: for each frame size, whether it is filtered in a
# process of the ordinary 2 GB address space and in one marked large-address-aware, and the
# address space the plug-in holds. Needs scripts/test-windows.sh's build-win-i686.
set -eu
cd "$(dirname "$0")/.."
if [ "$(scripts/runs-32bit.sh 2>/dev/null)" != native ] || [ ! -x /usr/lib/wine/wine ]; then
    echo "SKIPPED: the address-space benchmark: this machine runs no 32-bit x86 programs or has no 32-bit Wine"
    exit 0
fi
cmake --build build-win-i686 --target address_space_bench_ordinary address_space_bench_large > /dev/null
export WINEPREFIX="$PWD/build-win-i686/wineprefix" WINEDEBUG=-all
for space in ordinary large; do
    for size in "1920 1080" "3840 2160" "5120 2880" "5760 3240" "6144 3456" "7680 4320"; do
        # shellcheck disable=SC2086
        /usr/lib/wine/wine "build-win-i686/address_space_bench_$space.exe" build-win-i686/Sorvane.auf $size
    done
done

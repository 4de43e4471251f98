#!/bin/sh
# The Windows builds: Sorvane.auf for 32-bit x86 (the product) and for x86-64, their exports
# and imports, and the x86-64 build driven by a Windows test host under Wine, in a virtual
# X display. Needs the Linux build (scripts/build.sh) for the output to compare against.
set -eu
cd "$(dirname "$0")/.."
for arch in i686 x86_64; do
    dir=build-win-$arch
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$dir"
    tests/windows/check_dll.sh "$dir/Sorvane.auf"
done

cd build-win-x86_64
../build/tests/session_dump ../build/Sorvane.so linux_session.bin
export WINEPREFIX="$PWD/wineprefix" WINEDEBUG=-all
xvfb-run -a /usr/lib/wine/wine64 windows_host_test.exe Sorvane.auf linux_session.bin settings_window.bmp
ffmpeg -v error -y -i settings_window.bmp settings_window.png
echo "screenshot of the settings window: build-win-x86_64/settings_window.png"

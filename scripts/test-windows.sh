#!/bin/sh
# The Windows builds: Sorvane.auf for 32-bit x86 (the product) and for x86-64, their exports
# and imports, and each driven by the Windows test host of its own width under Wine, in a
# virtual X display. Needs the Linux build (scripts/build.sh) for the output to compare against.
# The last screenshot of the settings window is copied to docs/settings-window.png for the README.
set -eu
cd "$(dirname "$0")/.."
build/tests/session_dump build/Sorvane.so build/linux_session.bin
for arch in i686 x86_64; do
    dir=build-win-$arch
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$dir"
    tests/windows/check_dll.sh "$dir/Sorvane.auf" "$(scripts/project-version.sh "$dir")"

    if [ "$arch" = i686 ]; then
        wine=/usr/lib/wine/wine
        if [ "$(scripts/runs-32bit.sh 2>/dev/null)" != native ]; then
            echo "SKIPPED: the 32-bit Sorvane.auf under Wine: this machine does not run 32-bit x86 programs"
            continue
        fi
        if [ ! -x "$wine" ] || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
            echo "SKIPPED: the 32-bit Sorvane.auf under Wine: 32-bit Wine (wine32:i386) is not installed; run scripts/install-deps.sh as root"
            continue
        fi
    else
        wine=/usr/lib/wine/wine64
    fi
    (
        cd "$dir"
        export WINEPREFIX="$PWD/wineprefix" WINEDEBUG=-all
        xvfb-run -a "$wine" windows_host_test.exe Sorvane.auf Sorvane-capped.auf ../build/linux_session.bin \
            settings_window.bmp
        ffmpeg -v error -y -i settings_window.bmp settings_window.png
    )
    cp "$dir/settings_window.png" docs/settings-window.png
    echo "$arch Sorvane.auf passed under Wine; screenshot of its settings window: $dir/settings_window.png"
done
tests/windows/release_test.sh  # the release archive, from the 32-bit build above

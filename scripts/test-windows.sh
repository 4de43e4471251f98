#!/bin/sh
# The Windows builds: Sorvane.auf for 32-bit x86 (the product) and for x86-64, their exports
# and imports, and each driven by the Windows test host of its own width under Wine, in a
# virtual X display. Needs the Linux build (scripts/build.sh) for the output to compare against.
# The last screenshot of the settings window is copied to docs/settings-window.png for the README.
# The two hosts run side by side, each in its own Wine prefix and display: their sessions keep
# about one core busy each.
set -eu
cd "$(dirname "$0")/.."
build/tests/session_dump build/Sorvane.so build/linux_session.bin
archs=""
for arch in i686 x86_64; do
    dir=build-win-$arch
    cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-mingw-$arch.cmake" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$dir"
    tests/windows/check_dll.sh "$dir/Sorvane.auf" "$(scripts/project-version.sh "$dir")"

    if [ "$arch" = i686 ]; then
        if [ "$(scripts/runs-32bit.sh 2>/dev/null)" != native ]; then
            echo "SKIPPED: the 32-bit Sorvane.auf under Wine: this machine does not run 32-bit x86 programs"
            continue
        fi
        if [ ! -x /usr/lib/wine/wine ] || ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
            echo "SKIPPED: the 32-bit Sorvane.auf under Wine: 32-bit Wine (wine32:i386) is not installed; run scripts/install-deps.sh as root"
            continue
        fi
    fi
    archs="$archs $arch"
done

# One width's host under Wine in its build folder's prefix; DISPLAY_FROM: the first X display
# number xvfb-run tries, apart for each width so that the two never race for one. Another
# Windows program of the same width goes here too, in the same prefix and display, so that
# Wine sets its prefix up once per width.
under_wine() {
    arch=$1 display_from=$2
    wine=/usr/lib/wine/wine64
    [ "$arch" = i686 ] && wine=/usr/lib/wine/wine
    cd "build-win-$arch"
    export WINEPREFIX="$PWD/wineprefix" WINEDEBUG=-all
    xvfb-run -a -n "$display_from" "$wine" windows_host_test.exe Sorvane.auf Sorvane-capped.auf \
        ../build/linux_session.bin settings_window.bmp
    ffmpeg -v error -y -i settings_window.bmp settings_window.png
}

display_from=120
for arch in $archs; do
    (under_wine "$arch" "$display_from") > "build-win-$arch/wine.log" 2>&1 &
    eval "pid_$arch=$!"
    display_from=$((display_from + 20))
done
failed=0
for arch in $archs; do
    status=0
    eval "wait \$pid_$arch" || status=$?
    cat "build-win-$arch/wine.log"
    if [ "$status" -ne 0 ]; then
        echo "$arch Sorvane.auf failed under Wine (exit status $status)"
        failed=$status
        continue
    fi
    cp "build-win-$arch/settings_window.png" docs/settings-window.png
    echo "$arch Sorvane.auf passed under Wine; screenshot of its settings window: build-win-$arch/settings_window.png"
done
[ "$failed" -eq 0 ] || exit "$failed"
tests/windows/release_test.sh  # the release archive, from the 32-bit build above

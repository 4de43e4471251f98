#!/bin/sh
# The plug-in's core and its tests built for 32-bit x86 Linux (g++ -m32): the sizes and the
# calling convention of the 32-bit editor, the random sessions against the reference model at
# every vector level. Natively where the machine runs 32-bit programs, else under qemu-i386.
set -eu
cd "$(dirname "$0")/.."
runner=$(scripts/runs-32bit.sh)
if [ "$runner" = no ]; then
    echo "SKIPPED: the 32-bit Linux build's tests: this machine runs no 32-bit x86 programs, natively or under qemu-i386"
    exit 0
fi
emulator=""
[ "$runner" = qemu ] && emulator="-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386"
cmake -S . -B build-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-linux-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DSORVANE_TOOL=OFF -DSORVANE_BENCH=OFF $emulator
cmake --build build-i686
log=build-i686/ctest.log
status=0
ctest --test-dir build-i686 --output-on-failure -j2 > "$log" 2>&1 || status=$?
cat "$log"
[ "$status" -eq 0 ] || exit "$status"
# A test that cannot be honest here skips itself with the reason; say so in one line each.
sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log" | while read -r name; do
    echo "SKIPPED: 32-bit Linux build ($runner): $name cannot run honestly here (see its skip reason above)"
done
echo "32-bit Linux build: every other test passed ($runner)"

#!/bin/sh
# Installs what is needed, builds, and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the command's once more under
# ThreadSanitizer, the 32-bit Linux build, the Windows builds
# under Wine, and each fuzzer for a bounded time. An unoptimised build of the plug-in and the
# command is made too: its vector kernel objects must keep to their own functions as well (the
# build checks them), and unoptimised code leaves every template out of line.
# What this machine cannot run is named in a line that starts with SKIPPED.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j2
tests/parallel_join.sh build/sorvane  # the README's GNU parallel recipe, run for real

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=address,undefined
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/tool/lsan.supp" ctest --test-dir build-sanitize --output-on-failure -j2

# The command's threads once more under ThreadSanitizer: its tests run the command built so.
cmake -S . -B build-thread -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=thread -DSORVANE_BENCH=OFF
cmake --build build-thread --target sorvane_tool_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tool/tsan.supp" \
    build-thread/tests/sorvane_tool_tests

cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF
cmake --build build-debug

scripts/test-i686.sh
scripts/test-windows.sh
scripts/fuzz.sh "${SORVANE_FUZZ_SECONDS:-60}"

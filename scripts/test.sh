#!/bin/sh
# Installs what is needed, builds, and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones once more under
# ThreadSanitizer, the 32-bit Linux build, the Windows builds
# under Wine, and each fuzzer for a bounded time. An unoptimised build of the plug-in and the
# command is made too: its vector kernel objects must keep to their own functions as well (the
# build checks them), and unoptimised code leaves every template out of line.
# What this machine cannot run is named in a line that starts with SKIPPED.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
ctest --test-dir build --output-on-failure -j2
tests/parallel_join.sh build/sorvane  # the GNU parallel recipe of docs/command.md, run for real

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=address,undefined
cmake --build build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/tool/lsan.supp" ctest --test-dir build-sanitize --output-on-failure -j2

# Every threaded test once more under ThreadSanitizer: the plug-in's thread service and its
# sessions on 1, 2, 3 and 8 threads, and the command's tests, which run the command built so; a
# race planted in the command's own hand-over must still be reported under the suppressions.
cmake -S . -B build-thread -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_SANITIZE=thread -DSORVANE_BENCH=OFF
cmake --build build-thread
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tool/tsan.supp"
build-thread/tests/sorvane_unit_tests --gtest_filter='ThreadService.*:LevelSessions.*'
build-thread/tests/sorvane_plugin_tests --gtest_filter='Threads/PluginSessions.*-*/0'
build-thread/tests/sorvane_tool_tests
ctest --test-dir build-thread --output-on-failure -R thread_sanitizer_reports_a_planted_race
unset TSAN_OPTIONS

cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF
cmake --build build-debug

scripts/test-i686.sh
scripts/test-windows.sh
scripts/fuzz.sh "${SORVANE_FUZZ_SECONDS:-60}"

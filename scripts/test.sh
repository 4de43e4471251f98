#!/bin/sh
# Installs what is needed, builds, and runs every test: once optimised, once under
# AddressSanitizer and UndefinedBehaviorSanitizer, the threaded ones once more under
# ThreadSanitizer, the 32-bit Linux build, the Windows builds
# under Wine, and each fuzzer for a bounded time. An unoptimised build of the plug-in and the
# command is made too: its vector kernel objects must keep to their own functions as well (the
# build checks them), and unoptimised code leaves every template out of line.
# What this machine cannot run is named in a line that starts with SKIPPED.
#
# The random sessions run in full in the optimised build and their first PART_SESSIONS seeds
# in every other (SORVANE_TEST_SESSIONS). The minutes each step took are printed at the end,
# with the processor and how many of its processors the run could use; the first step that
# fails stops the run with its exit status.
# Usage: scripts/test.sh [--quick]   (--quick: the optimised build and its tests only)
set -eu
cd "$(dirname "$0")/.."

PART_SESSIONS=250
FUZZ_SECONDS=${SORVANE_FUZZ_SECONDS:-60}

step_build() {
    scripts/build.sh
}

step_test() {
    ctest --test-dir build --output-on-failure -j2
    tests/parallel_join.sh build/sorvane  # the GNU parallel recipe of docs/command.md, run for real
}

step_sanitize() {
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_BENCH=OFF \
        -DSORVANE_SANITIZE=address,undefined
    cmake --build build-sanitize
    SORVANE_TEST_SESSIONS=$PART_SESSIONS ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS="suppressions=$PWD/tests/tool/lsan.supp" \
        ctest --test-dir build-sanitize --output-on-failure -j2
}

# The first two processors this run may use.
two_processors() {
    python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))'
}

# Every threaded test once more under ThreadSanitizer: the plug-in's thread service and its
# sessions on 1, 2, 3 and 8 threads, and the command's tests, which run the command built so; a
# race planted in the command's own hand-over must still be reported under the suppressions.
# The command's tests run on two processors wherever the step runs, so that FFmpeg decodes on
# five threads, more than the cores, as on the two-core machines CI runs on: which of FFmpeg's
# own hand-overs ThreadSanitizer sees unordered depends on how many decoder threads take turns
# on how few cores (an AVI of MPEG-4 part 2 video shows one at every run on two processors, and
# at none on sixteen), and a machine with more processors would otherwise pass what a two-core
# one fails.
step_thread() {
    cmake -S . -B build-thread -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_BENCH=OFF \
        -DSORVANE_SANITIZE=thread
    # What the runs below use, not the element, its tests or the Windows checks' helpers.
    cmake --build build-thread --target sorvane_unit_tests sorvane_plugin_tests sorvane_host_tests \
        sorvane_tool_tests planted_race
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tool/tsan.supp"
    build-thread/tests/sorvane_unit_tests --gtest_filter='ThreadService.*:LevelSessions.*'
    build-thread/tests/sorvane_plugin_tests --gtest_filter='Threads/PluginSessions.*-*/0'
    # A command built so waits a second as it exits, ThreadSanitizer's own wait for the threads
    # still running (its signal watcher is one): time, not processor, so eight tests at a time.
    taskset -c "$(two_processors)" ctest --test-dir build-thread --output-on-failure -j8 -L tool
    ctest --test-dir build-thread --output-on-failure -R thread_sanitizer_reports_a_planted_race
}

# The command's files one by one here, so that each still compiles with only what it includes.
step_debug() {
    cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORVANE_TESTS=OFF -DSORVANE_BENCH=OFF -DSORVANE_UNITY=OFF
    cmake --build build-debug
}

step_i686() {
    SORVANE_TEST_SESSIONS=$PART_SESSIONS scripts/test-i686.sh
}

step_windows() {
    SORVANE_TEST_SESSIONS=$PART_SESSIONS scripts/test-windows.sh
}

step_fuzz() {
    scripts/fuzz.sh "$FUZZ_SECONDS"
}

if [ "${1:-}" = --step ]; then
    "step_$2"
    exit 0
fi

case "${1:-}" in
    "") steps="build test sanitize thread debug i686 windows fuzz" ;;
    --quick) steps="build test" ;;
    *)
        echo "usage: scripts/test.sh [--quick]" >&2
        exit 2
        ;;
esac

table=""
report() {
    printf '\nstep       minutes\n%s' "$table"
    awk -v s="$1" 'BEGIN { printf "total      %7.1f\n", s / 60 }'
    vendor=$(awk -F': ' '/^vendor_id/ { print $2; exit }' /proc/cpuinfo)
    model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
    echo "on $vendor $model, $(nproc) of its $(nproc --all) processors visible"
}
started=$(date +%s)
for name in $steps; do
    begin=$(date +%s)
    status=0
    # A fresh shell per step, so that set -e holds inside it.
    sh scripts/test.sh --step "$name" || status=$?
    now=$(date +%s)
    table="$table$(awk -v n="$name" -v s=$((now - begin)) 'BEGIN { printf "%-10s %7.1f", n, s / 60 }')
"
    if [ "$status" -ne 0 ]; then
        report $((now - started))
        echo "scripts/test.sh: step $name failed with exit status $status"
        exit "$status"
    fi
done
report $(($(date +%s) - started))

#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs them side by side from their seed corpora for a bounded time (seconds, default 60). New
# inputs go to a scratch copy; a crash is reported and fails the run, its input left in build-fuzz/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
FUZZERS="y4m plugin command"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON -DSORVANE_WERROR=OFF
cmake --build build-fuzz
for fuzzer in $FUZZERS; do
    corpus=build-fuzz/corpus-$fuzzer
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp fuzz/corpus/$fuzzer/* "$corpus"/
    (cd build-fuzz && exec ./${fuzzer}_fuzzer -seed=1 -max_total_time="$seconds" -print_final_stats=1 \
        -rss_limit_mb=4096 -timeout=20 "corpus-$fuzzer" 2> "$fuzzer.log") &
    eval "pid_$fuzzer=$!"
done
status=0
for fuzzer in $FUZZERS; do
    if eval "wait \$pid_$fuzzer"; then
        runs=$(awk '/stat::number_of_executed_units/ {print $2}' "build-fuzz/$fuzzer.log")
        echo "${fuzzer}_fuzzer: $runs runs in $seconds s, no failure"
    else
        tail -40 "build-fuzz/$fuzzer.log"
        echo "${fuzzer}_fuzzer failed"
        status=1
    fi
done
exit $status

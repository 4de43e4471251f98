#!/bin/sh
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer, and
# runs each from its seed corpus for a bounded time (seconds, default 60). New inputs go to a
# scratch copy; a crash is reported and fails the run, its input left in build-fuzz/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_FUZZ=ON -DSORVANE_WERROR=OFF
cmake --build build-fuzz
for fuzzer in y4m plugin command; do
    corpus=build-fuzz/corpus-$fuzzer
    rm -rf "$corpus"
    mkdir -p "$corpus"
    cp fuzz/corpus/$fuzzer/* "$corpus"/
    (cd build-fuzz && ./${fuzzer}_fuzzer -seed=1 -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
        -timeout=20 "corpus-$fuzzer" 2> "$fuzzer.log") || { tail -40 "build-fuzz/$fuzzer.log"; exit 1; }
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "build-fuzz/$fuzzer.log")
    echo "${fuzzer}_fuzzer: $runs runs in $seconds s, no failure"
done

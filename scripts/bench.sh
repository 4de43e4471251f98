#!/bin/sh
# Builds and runs the benchmarks: every kernel at every level this processor has, and the whole
# filter in sequential playback next to the memory floor. Prints the medians of 5 runs.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
build/bench/sorvane_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" |
    grep -E "median|^Run on|^CPU|^Benchmark"

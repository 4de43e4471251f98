#!/bin/sh
# Builds and runs the benchmarks: every kernel at every level this processor has, and the whole
# filter in sequential playback next to the memory floor. Prints the medians of 5 runs. The
# playback on every count of threads (playback_on_threads, for bench/compare_ffmpeg.sh) runs only
# when a --benchmark_filter asks for it.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
case " $* " in
*" --benchmark_filter"*) ;;
*) set -- --benchmark_filter=-playback_on_threads "$@" ;;
esac
build/bench/sorvane_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" |
    grep -E "median|^Run on|^CPU|^Benchmark"

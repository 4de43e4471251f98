#!/bin/sh
# Frames per second of sorvane and of FFmpeg's own denoisers (hqdn3d, atadenoise) on the same
# 1920x1080 clip, one thread each, printed as a table. Usage: bench/compare_ffmpeg.sh [FRAMES]
set -eu
cd "$(dirname "$0")/.."
frames=${1:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1080p clip of real footage: the sample clip scaled up and looped, with a little noise.
ffmpeg -v error -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$frames" \
    -vf "scale=1920:1080:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$work/clip.y4m"

# row LABEL FRAMES COMMAND...: runs the command and prints its frames per second.
row() {
    label=$1 count=$2
    shift 2
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    end=$(date +%s.%N)
    awk -v l="$label" -v n="$count" -v s="$start" -v e="$end" 'BEGIN { printf "| %-40s | %8.1f |\n", l, n / (e - s) }'
}

echo "| 1920x1080, 8-bit 4:2:0, one thread | frames/s |"
echo "|---|---|"
row "sorvane (filter on one thread, I/O on two)" "$frames" build/sorvane --quiet "$work/clip.y4m" /dev/null
row "sorvane, scalar kernels only" 10 env SORVANE_SIMD=scalar build/sorvane --quiet --range 0:10 "$work/clip.y4m" /dev/null
row "ffmpeg hqdn3d, default settings" "$frames" \
    ffmpeg -v error -threads 1 -filter_threads 1 -i "$work/clip.y4m" -vf hqdn3d -f null -
row "ffmpeg atadenoise, default settings" "$frames" \
    ffmpeg -v error -threads 1 -filter_threads 1 -i "$work/clip.y4m" -vf atadenoise -f null -
row "ffmpeg only reading the clip" "$frames" ffmpeg -v error -threads 1 -i "$work/clip.y4m" -f null -

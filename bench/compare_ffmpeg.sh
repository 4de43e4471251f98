#!/bin/sh
# sorvane end to end beside FFmpeg's own denoisers, on the same 1920x1080 8-bit 4:2:0 clip, one
# filtering thread each: frames per second and peak resident memory, YUV4MPEG2 file in and out
# and H.264 in; sorvane's time per stage; and the plug-in's own playback speed in the same run.
# Usage: bench/compare_ffmpeg.sh [FRAMES]
set -eu
cd "$(dirname "$0")/.."
frames=${1:-120}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1080p clip of real footage: the sample clip scaled up and looped, with a little noise.
ffmpeg -v error -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$frames" \
    -vf "scale=1920:1080:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$work/clip.y4m"
ffmpeg -v error -i "$work/clip.y4m" -c:v libx264 -preset veryfast -crf 18 "$work/clip.mkv"

# row LABEL FRAMES COMMAND...: runs the command; prints its frames per second and peak memory.
row() {
    label=$1 count=$2
    shift 2
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr"
    awk -v l="$label" -v n="$count" '{ printf "| %-46s | %8.1f | %6.0f |\n", l, n / $1, $2 / 1024 }' "$work/time"
}

echo "| 1920x1080, 8-bit 4:2:0, $frames frames | frames/s | peak MB |"
echo "|---|---|---|"
row "sorvane, YUV4MPEG2 file in and out" "$frames" build/sorvane --quiet -y "$work/clip.y4m" "$work/out.y4m"
row "sorvane, H.264 in, YUV4MPEG2 out" "$frames" build/sorvane --quiet -y "$work/clip.mkv" "$work/out.y4m"
row "sorvane, scalar kernels only" 10 \
    env SORVANE_SIMD=scalar build/sorvane --quiet -y --range 0:10 "$work/clip.y4m" "$work/out.y4m"
row "ffmpeg hqdn3d, YUV4MPEG2 file in and out" "$frames" \
    ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$work/clip.y4m" -vf hqdn3d -f yuv4mpegpipe "$work/out.y4m"
row "ffmpeg hqdn3d, H.264 in, YUV4MPEG2 out" "$frames" \
    ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$work/clip.mkv" -vf hqdn3d -f yuv4mpegpipe "$work/out.y4m"
row "ffmpeg atadenoise, YUV4MPEG2 file in and out" "$frames" \
    ffmpeg -v error -y -threads 1 -filter_threads 1 -i "$work/clip.y4m" -vf atadenoise -f yuv4mpegpipe "$work/out.y4m"
row "ffmpeg only reading and writing the clip" "$frames" \
    ffmpeg -v error -y -threads 1 -i "$work/clip.y4m" -f yuv4mpegpipe "$work/out.y4m"

echo
build/sorvane --timings -y "$work/clip.y4m" "$work/out.y4m" 2>&1 | grep "per frame" | sed 's/^sorvane: /sorvane, YUV4MPEG2 in and out, /'
if [ -x build/bench/sorvane_bench ]; then
    build/bench/sorvane_bench --benchmark_filter='sequential_playback/1920x1080_(avx2|avx512)' 2>/dev/null |
        awk '/sequential_playback/ { printf "the plug-in alone, %s: %.1f frames/s\n", $1, 1000 / $2 }'
fi

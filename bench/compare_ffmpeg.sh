#!/bin/sh
# sorvane end to end beside FFmpeg's own denoisers, on the same 1920x1080 8-bit 4:2:0 clip, one
# filtering thread each (FFmpeg as `ffmpeg -filter_threads 1 -vf ...`): frames per second (the
# median of three runs) and peak resident memory, YUV4MPEG2 file in and out and H.264 in; sorvane's time per stage; the
# plug-in's own playback speed; and sorvane's speed as a share of FFmpeg's hqdn3d and of the
# plug-in alone, all in one run. Every command writes a new file, so that none pays for
# replacing the one before, and starts once the files before it are on the disk, so that none
# shares the processor with writing back another's output.
# Usage: bench/compare_ffmpeg.sh [FRAMES]
set -eu
cd "$(dirname "$0")/.."
frames=${1:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1080p clip of real footage: the sample clip scaled up and looped, with a little noise.
ffmpeg -v error -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$frames" \
    -vf "scale=1920:1080:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$work/clip.y4m"
ffmpeg -v error -i "$work/clip.y4m" -c:v libx264 -preset veryfast -crf 18 "$work/clip.mkv"

# row KEY LABEL FRAMES COMMAND...: runs the command three times; prints the median frames per
# second and the largest peak memory, and keeps the frames per second under KEY.
row() {
    key=$1 label=$2 count=$3
    shift 3
    : > "$work/times"
    for run in 1 2 3; do
        rm -f "$work/out.y4m"
        sync
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr"
        cat "$work/time" >> "$work/times"
    done
    sort -n "$work/times" | awk -v n="$count" 'NR == 2 { printf "%.1f\n", n / $1 }' > "$work/fps.$key"
    sort -n -k2 "$work/times" | awk -v l="$label" -v fps="$(cat "$work/fps.$key")" \
        'END { printf "| %-46s | %8.1f | %6.0f |\n", l, fps, $2 / 1024 }'
}
fps() { cat "$work/fps.$1"; }

echo "| 1920x1080, 8-bit 4:2:0, $frames frames | frames/s | peak MB |"
echo "|---|---|---|"
row y4m "sorvane, YUV4MPEG2 file in and out" "$frames" build/sorvane --quiet "$work/clip.y4m" "$work/out.y4m"
row h264 "sorvane, H.264 in, YUV4MPEG2 out" "$frames" build/sorvane --quiet "$work/clip.mkv" "$work/out.y4m"
row scalar "sorvane, scalar kernels only" 10 \
    env SORVANE_SIMD=scalar build/sorvane --quiet --range 0:10 "$work/clip.y4m" "$work/out.y4m"
row hqdn3d_y4m "ffmpeg hqdn3d, YUV4MPEG2 file in and out" "$frames" \
    ffmpeg -v error -filter_threads 1 -i "$work/clip.y4m" -vf hqdn3d -f yuv4mpegpipe "$work/out.y4m"
row hqdn3d_h264 "ffmpeg hqdn3d, H.264 in, YUV4MPEG2 out" "$frames" \
    ffmpeg -v error -filter_threads 1 -i "$work/clip.mkv" -vf hqdn3d -f yuv4mpegpipe "$work/out.y4m"
row atadenoise "ffmpeg atadenoise, YUV4MPEG2 file in and out" "$frames" \
    ffmpeg -v error -filter_threads 1 -i "$work/clip.y4m" -vf atadenoise -f yuv4mpegpipe "$work/out.y4m"
row copy "ffmpeg only reading and writing the clip" "$frames" \
    ffmpeg -v error -i "$work/clip.y4m" -f yuv4mpegpipe "$work/out.y4m"

echo
rm -f "$work/out.y4m"
sync
build/sorvane --timings "$work/clip.y4m" "$work/out.y4m" 2>&1 | grep "per frame" | sed 's/^sorvane: /sorvane, YUV4MPEG2 in and out, /'
if [ -x build/bench/sorvane_bench ]; then
    build/bench/sorvane_bench --benchmark_filter='sequential_playback/1920x1080_(avx2|avx512)' 2>/dev/null |
        awk '/sequential_playback/ && $2 > 0 { printf "%.1f %s\n", 1000 / $2, $1 }' > "$work/plugin"
    awk '{ printf "the plug-in alone, %s: %.1f frames/s\n", $2, $1 }' "$work/plugin"
    plugin=$(sort -rn "$work/plugin" | awk 'NR == 1 { print $1 }')
    awk -v y4m="$(fps y4m)" -v h264="$(fps h264)" -v hy4m="$(fps hqdn3d_y4m)" -v hh264="$(fps hqdn3d_h264)" \
        -v plugin="$plugin" 'BEGIN {
            printf "sorvane / ffmpeg hqdn3d: %.2fx YUV4MPEG2 in, %.2fx H.264 in\n", y4m / hy4m, h264 / hh264
            printf "sorvane YUV4MPEG2 in and out / the plug-in alone at its fastest: %.0f %%\n", 100 * y4m / plugin
        }'
fi

#!/bin/sh
# sorvane end to end beside FFmpeg's own denoisers, on the same 1920x1080 8-bit 4:2:0 clip, one
# filtering thread each (FFmpeg as `ffmpeg -filter_threads 1 -vf ...`): frames per second and
# peak resident memory, YUV4MPEG2 file in and out and H.264 in; sorvane's time per stage; the
# plug-in's own playback speed; and sorvane's speed as a share of FFmpeg's hqdn3d and of the
# plug-in alone, all in one run.
# The commands take turns, a round to warm up and three timed, and each figure is the median
# of its three runs, so that a slow minute of a shared machine falls on all of them alike. Every command writes a new
# file, and starts once the files before it are on the disk, so that none pays for replacing
# another's output or shares the processor with writing it back.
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

# The commands, by key: each writes $work/out.y4m (a path without spaces, split into words).
in_y4m=$work/clip.y4m in_h264=$work/clip.mkv out=$work/out.y4m
cmd_y4m="build/sorvane --quiet $in_y4m $out"
cmd_h264="build/sorvane --quiet $in_h264 $out"
cmd_scalar="env SORVANE_SIMD=scalar build/sorvane --quiet --range 0:10 $in_y4m $out"
cmd_hqdn3d_y4m="ffmpeg -v error -filter_threads 1 -i $in_y4m -vf hqdn3d -f yuv4mpegpipe $out"
cmd_hqdn3d_h264="ffmpeg -v error -filter_threads 1 -i $in_h264 -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise="ffmpeg -v error -filter_threads 1 -i $in_y4m -vf atadenoise -f yuv4mpegpipe $out"
cmd_copy="ffmpeg -v error -i $in_y4m -f yuv4mpegpipe $out"
keys="y4m h264 scalar hqdn3d_y4m hqdn3d_h264 atadenoise copy"

# A round to warm up (the clip into the page cache, the libraries loaded once), then three timed.
for round in warm-up 1 2 3; do
    for key in $keys; do
        eval "cmd=\$cmd_$key"
        rm -f "$out"
        sync
        # shellcheck disable=SC2086
        /usr/bin/time -f "%e %M" -o "$work/time" $cmd > /dev/null 2> "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
        [ "$round" = warm-up ] || cat "$work/time" >> "$work/times.$key"
    done
done

# fps KEY FRAMES: the median frames per second of the command's runs.
fps() { sort -n "$work/times.$1" | awk -v n="$2" 'NR == 2 { printf "%.1f", n / $1 }'; }
# row KEY LABEL FRAMES: its line of the table, with the largest peak memory of its runs.
row() {
    sort -n -k2 "$work/times.$1" | awk -v l="$2" -v fps="$(fps "$1" "$3")" 'END { printf "| %-46s | %8.1f | %6.0f |\n", l, fps, $2 / 1024 }'
}

echo "| 1920x1080, 8-bit 4:2:0, $frames frames | frames/s | peak MiB |"
echo "|---|---|---|"
row y4m "sorvane, YUV4MPEG2 file in and out" "$frames"
row h264 "sorvane, H.264 in, YUV4MPEG2 out" "$frames"
row scalar "sorvane, scalar kernels only" 10
row hqdn3d_y4m "ffmpeg hqdn3d, YUV4MPEG2 file in and out" "$frames"
row hqdn3d_h264 "ffmpeg hqdn3d, H.264 in, YUV4MPEG2 out" "$frames"
row atadenoise "ffmpeg atadenoise, YUV4MPEG2 file in and out" "$frames"
row copy "ffmpeg only reading and writing the clip" "$frames"

echo
rm -f "$work/out.y4m"
sync
build/sorvane --timings "$work/clip.y4m" "$work/out.y4m" 2>&1 | sed 's/^sorvane: /sorvane, YUV4MPEG2 in and out, /'
if [ -x build/bench/sorvane_bench ]; then
    build/bench/sorvane_bench --benchmark_filter='sequential_playback/1920x1080_(avx2|avx512)' 2>/dev/null |
        awk '/sequential_playback/ && $2 > 0 { printf "%.1f %s\n", 1000 / $2, $1 }' > "$work/plugin"
    awk '{ printf "the plug-in alone, %s: %.1f frames/s\n", $2, $1 }' "$work/plugin"
    plugin=$(sort -rn "$work/plugin" | awk 'NR == 1 { print $1 }')
    awk -v y4m="$(fps y4m "$frames")" -v h264="$(fps h264 "$frames")" -v hy4m="$(fps hqdn3d_y4m "$frames")" \
        -v hh264="$(fps hqdn3d_h264 "$frames")" -v plugin="$plugin" 'BEGIN {
            printf "sorvane / ffmpeg hqdn3d: %.2fx YUV4MPEG2 in, %.2fx H.264 in\n", y4m / hy4m, h264 / hh264
            printf "sorvane YUV4MPEG2 in and out / the plug-in alone at its fastest: %.0f %%\n", 100 * y4m / plugin
        }'
fi

#!/bin/sh
# sorvane end to end beside FFmpeg's own denoisers, hqdn3d and atadenoise, each command run as a
# user runs it, with its default threads: a 1920x1080 8-bit 4:2:0 clip as a YUV4MPEG2 file in and
# out, and the same footage as a noisy H.264 clip (crf 18, 90 frames) in, YUV4MPEG2 out. For
# each command: wall time and processor time (user + sys) per frame, their ratio (the cores kept
# busy) and the peak resident memory; then sorvane's time per stage, the plug-in's own playback
# speed, and the marks set for the command, all in one run.
# The commands take turns, a round to warm up and five timed; each figure in the table is the
# run with the median wall time of the five. The marks compare commands run in the same round,
# seconds apart: each round gives a ratio, and the mark is the median of the five, so that a slow
# minute of a shared machine falls on both sides of a ratio rather than on one command's runs. Every command writes
# a new file, and starts once the files before it are on the disk, so that none pays for
# replacing another's output or shares the processor with writing it back.
# Usage: bench/compare_ffmpeg.sh [FRAMES [H264_FRAMES]]
# THREADS="1 3" adds sorvane's runs at those --threads counts beside its default.
set -eu
cd "$(dirname "$0")/.."
frames=${1:-300}
h264_frames=${2:-90}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1080p clip of real footage: the sample clip scaled up and looped, with noise that changes
# from frame to frame; its first frames as H.264 at FFmpeg's default preset. The sample's
# pictures are spread over 17 s: each is repeated up to its rate (fps) before the noise, so that
# no two frames are the same (repeats would make the H.264 clip a few large frames and copies).
ffmpeg -v error -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$frames" \
    -vf "fps=15,scale=1920:1080:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$work/clip.y4m"
ffmpeg -v error -i "$work/clip.y4m" -frames:v "$h264_frames" -c:v libx264 -crf 18 "$work/clip.mp4"

# The commands, by key: each writes $work/out.y4m (a path without spaces, split into words).
in_y4m=$work/clip.y4m in_h264=$work/clip.mp4 out=$work/out.y4m
cmd_y4m="build/sorvane --quiet $in_y4m $out"
cmd_h264="build/sorvane --quiet $in_h264 $out"
cmd_scalar="env SORVANE_SIMD=scalar build/sorvane --quiet --range 0:10 $in_y4m $out"
cmd_hqdn3d_y4m="ffmpeg -v error -i $in_y4m -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise_y4m="ffmpeg -v error -i $in_y4m -vf atadenoise -f yuv4mpegpipe $out"
cmd_hqdn3d_h264="ffmpeg -v error -i $in_h264 -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise_h264="ffmpeg -v error -i $in_h264 -vf atadenoise -f yuv4mpegpipe $out"
cmd_copy="ffmpeg -v error -i $in_y4m -f yuv4mpegpipe $out"
keys="y4m h264 scalar hqdn3d_y4m atadenoise_y4m hqdn3d_h264 atadenoise_h264 copy"
for n in ${THREADS:-}; do
    eval "cmd_y4m_t$n=\"build/sorvane --quiet --threads $n $in_y4m $out\""
    eval "cmd_h264_t$n=\"build/sorvane --quiet --threads $n $in_h264 $out\""
    keys="$keys y4m_t$n h264_t$n"
done

# A round to warm up (the clips into the page cache, the libraries loaded once), then five timed.
rounds=5
for round in warm-up $(seq "$rounds"); do
    for key in $keys; do
        eval "cmd=\$cmd_$key"
        rm -f "$out"
        sync
        # shellcheck disable=SC2086
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" $cmd > /dev/null 2> "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
        [ "$round" = warm-up ] || cat "$work/time" >> "$work/times.$key"
    done
done

# median KEY: "wall user+sys peak_kib" of the run with the median wall time.
median() { sort -n "$work/times.$1" | awk -v m=$((rounds / 2 + 1)) 'NR == m { print $1, $2 + $3, $4 }'; }
# ratios A B: A's wall time over B's in each round, in the rounds' order; ratio A B: their median.
ratios() { paste -d ' ' "$work/times.$1" "$work/times.$2" | awk '{ printf "%.2f\n", $1 / $5 }'; }
ratio() { ratios "$1" "$2" | sort -n | awk -v m=$((rounds / 2 + 1)) 'NR == m'; }
# row KEY LABEL FRAMES: its line of the table.
row() {
    median "$1" | awk -v l="$2" -v n="$3" '{
        printf "| %-44s | %6d | %8.1f | %8.2f | %8.2f | %5.2f | %6.0f |\n", l, n, n / $1, 1000 * $1 / n, 1000 * $2 / n, $2 / $1, $3 / 1024 }'
}

echo "| 1920x1080, 8-bit 4:2:0 | frames | frames/s | wall ms/frame | user+sys ms/frame | cores busy | peak MiB |"
echo "|---|---|---|---|---|---|---|"
row y4m "sorvane, YUV4MPEG2 file in and out" "$frames"
for n in ${THREADS:-}; do row "y4m_t$n" "sorvane --threads $n, YUV4MPEG2 in and out" "$frames"; done
row scalar "sorvane, scalar kernels only" 10
row hqdn3d_y4m "ffmpeg hqdn3d, YUV4MPEG2 file in and out" "$frames"
row atadenoise_y4m "ffmpeg atadenoise, YUV4MPEG2 file in and out" "$frames"
row copy "ffmpeg only reading and writing the clip" "$frames"
row h264 "sorvane, H.264 (crf 18) in, YUV4MPEG2 out" "$h264_frames"
for n in ${THREADS:-}; do row "h264_t$n" "sorvane --threads $n, H.264 in" "$h264_frames"; done
row hqdn3d_h264 "ffmpeg hqdn3d, H.264 in, YUV4MPEG2 out" "$h264_frames"
row atadenoise_h264 "ffmpeg atadenoise, H.264 in, YUV4MPEG2 out" "$h264_frames"

echo
# The marks: speed over each denoiser on YUV4MPEG2 (at least 2), wall time over hqdn3d's with
# H.264 in (at most 1) with the cores busy (at least 1.8).
# Each is the median of the rounds' ratios; the rounds' own follow in brackets.
rounds() { echo "($(ratios "$1" "$2" | tr '\n' ' ' | sed 's/ $//'))"; }
echo "YUV4MPEG2: sorvane $(ratio hqdn3d_y4m y4m)x as fast as hqdn3d $(rounds hqdn3d_y4m y4m)," \
    "$(ratio atadenoise_y4m y4m)x as fast as atadenoise $(rounds atadenoise_y4m y4m) (mark: 2)"
echo "H.264 in: sorvane wall time $(ratio h264 hqdn3d_h264) of hqdn3d's $(rounds h264 hqdn3d_h264) (mark: at most 1)," \
    "cores busy $(median h264 | awk '{ printf "%.2f", $2 / $1 }') (mark: at least 1.8)"

echo
rm -f "$work/out.y4m"
sync
build/sorvane --timings "$work/clip.y4m" "$work/out.y4m" 2>&1 | sed 's/^sorvane: /sorvane, YUV4MPEG2 in and out, /'
if [ -x build/bench/sorvane_bench ]; then
    build/bench/sorvane_bench --benchmark_filter='sequential_playback/1920x1080_(avx2|avx512)' 2>/dev/null |
        awk '/sequential_playback/ && $2 > 0 { printf "%.1f %s\n", 1000 / $2, $1 }' > "$work/plugin"
    awk '{ printf "the plug-in alone, %s: %.1f frames/s\n", $2, $1 }' "$work/plugin"
    plugin=$(sort -rn "$work/plugin" | awk 'NR == 1 { print $1 }')
    median y4m | awk -v n="$frames" -v plugin="$plugin" '{
        printf "sorvane YUV4MPEG2 in and out / the plug-in alone at its fastest: %.0f %%\n", 100 * n / $1 / plugin }'
fi

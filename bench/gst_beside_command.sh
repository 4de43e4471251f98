#!/bin/sh
# The sorvane element in filesrc ! rawvideoparse ! queue ! sorvane ! fakesink beside the sorvane
# command on the same 1920x1080 8-bit 4:2:0 clip at the same thread count, in one run: the command
# reads the clip as YUV4MPEG2 and writes it to /dev/null, the pipeline reads the same frames raw
# (Debian's GStreamer has no YUV4MPEG2 reader in its base and good plug-ins); the queue gives the
# reading a thread of its own, as the command's reader has, and the pipeline is timed without it
# too. They take turns, a round to warm up and three timed; each figure is the run with the
# median wall time.
# Usage: bench/gst_beside_command.sh [FRAMES]   (THREADS: the thread count, default all processors)
set -eu
cd "$(dirname "$0")/.."
frames=${1:-300}
threads=${THREADS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The sample clip scaled up and looped, with noise that changes from frame to frame.
ffmpeg -v error -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$frames" \
    -vf "fps=15,scale=1920:1080:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$work/clip.y4m"
ffmpeg -v error -i "$work/clip.y4m" -f rawvideo "$work/clip.raw"

export GST_PLUGIN_PATH="$PWD/build/gst" GST_REGISTRY="$work/registry.bin"
gst-inspect-1.0 sorvane > /dev/null
cmd_command="build/sorvane --quiet --threads $threads $work/clip.y4m -"
source="filesrc location=$work/clip.raw ! rawvideoparse width=1920 height=1080 format=i420 framerate=25/1"
cmd_element="gst-launch-1.0 -q $source ! queue ! sorvane threads=$threads ! fakesink"
cmd_unqueued="gst-launch-1.0 -q $source ! sorvane threads=$threads ! fakesink"
rounds=3
for round in warm-up $(seq "$rounds"); do
    for key in command element unqueued; do
        eval "cmd=\$cmd_$key"
        # shellcheck disable=SC2086
        /usr/bin/time -f "%e %U %S %M" -o "$work/time" $cmd > /dev/null 2> "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
        [ "$round" = warm-up ] || cat "$work/time" >> "$work/times.$key"
    done
done

median() { sort -n "$work/times.$1" | awk -v m=$((rounds / 2 + 1)) 'NR == m { print $1, $2 + $3, $4 }'; }
row() {
    median "$1" | awk -v l="$2" -v n="$frames" '{
        printf "| %-60s | %6d | %8.1f | %8.2f | %8.2f | %5.2f | %6.0f |\n", l, n, n / $1, 1000 * $1 / n, 1000 * $2 / n, $2 / $1, $3 / 1024 }'
}
echo "$(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) processors for this run, $threads threads"
echo "| 1920x1080, 8-bit 4:2:0 | frames | frames/s | wall ms/frame | user+sys ms/frame | cores busy | peak MiB |"
echo "|---|---|---|---|---|---|---|"
row command "sorvane command, YUV4MPEG2 in, to /dev/null"
row element "filesrc ! rawvideoparse ! queue ! sorvane ! fakesink"
row unqueued "filesrc ! rawvideoparse ! sorvane ! fakesink"
paste -d ' ' "$work/times.element" "$work/times.command" |
    awk '{ printf "%s%.2f", (NR > 1 ? " " : "element wall time / command wall time, per round: "), $1 / $5 } END { print "" }'

#!/bin/sh
# sorvane end to end beside FFmpeg's own denoisers, hqdn3d and atadenoise, each command run as a
# user runs it, with its default threads, writing its output into a file: a 1920x1080 8-bit 4:2:0
# clip as YUV4MPEG2 in and out, the same into FFV1 (Matroska), its first frames as a noisy H.264
# clip (crf 18) in, and a 3840x2160 clip in and out. sorvane's YUV4MPEG2 and FFV1 outputs are
# also written through the shell (`> file`, nothing flushed to the disk), beside the same run
# into a named file, which is on the disk before the run ends; and beside them the same bytes
# written by dd straight to the disk and flushed, in the same rounds: what the disk did then.
#
# Two tables: one on the processors the script is given (its own affinity, as `taskset -c 2,3
# bench/compare_ffmpeg.sh` sets it), one on every processor of the machine (ALL_CPUS, e.g.
# ALL_CPUS=2-14 to keep some out); every command is started under `taskset -c` of its table's
# set. Each table gives the wall and processor (user + sys) time per frame, their ratio (the
# cores kept busy) and the peak resident memory; the plug-in alone (sorvane_bench) playing the
# same frame sizes on as many of the editor's threads as the set has processors, beside the
# memory floor moved by as many; and the marks, each the median of the rounds' own ratios.
#
# The commands take turns, a round to warm up and five timed; each figure of a table is the run
# with the median wall time of the five, and each ratio is taken within a round, seconds apart,
# so that a slow minute of a shared machine falls on both sides of it. Every command writes a
# new file, and starts once the files before it are on the disk (sync), so that none pays for
# another's output nor shares the processor with writing it back. Each round takes the commands
# in an order of its own: on a virtual machine the memory a large run frees goes back to the
# host, and the next run to take as much pays for finding it again (a 2160p run of sorvane
# after the FFV1 one spent 1.4 s in the kernel where 0.3 after a small command), so that no
# command always follows the same one.
#
# Usage: bench/compare_ffmpeg.sh [FRAMES [H264_FRAMES [UHD_FRAMES]]]   (300, 90, 40)
# OUT=DIR puts the clips and outputs there (default build/compare-ffmpeg, on the disk, not in
# memory); they are removed at the end unless KEEP=1. THREADS="1 4" adds sorvane at those
# --threads counts, each beside the plug-in alone on as many threads, to the second table.
set -eu
cd "$(dirname "$0")/.."
frames=${1:-300}
h264_frames=${2:-90}
uhd_frames=${3:-40}
ffv1_frames=$((frames / 10))  # FFmpeg's FFV1 encoder takes about 60 ms a frame here
rounds=5
out_dir=${OUT:-build/compare-ffmpeg}
given_cpus=$(taskset -pc $$ | sed 's/.*: //')
all_cpus=${ALL_CPUS:-0-$(($(nproc --all) - 1))}
mkdir -p "$out_dir"
work=$(cd "$out_dir" && pwd)
[ "${KEEP:-0}" = 1 ] || trap 'rm -f "$work"/*.y4m "$work"/*.mkv "$work"/*.mp4 "$work"/times.* "$work"/time "$work"/stderr "$work"/plugin.csv' EXIT

count_cpus() { taskset -c "$1" nproc; }
model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
family=$(sed -n 's/^cpu family[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
cpu_model=$(sed -n 's/^model[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
echo "Processor: $model (family $family, model $cpu_model), $(nproc --all) processors; $(free -g | awk '/^Mem/ { print $2 }') GiB"
echo "Outputs and clips in $work ($(df -T "$work" | awk 'NR == 2 { print $2 " on " $1 }'))"
echo "Load average at the start: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# SIMD levels the plug-in's kernels have, on this machine or not: its playback at one level each.
# bench_json CPUS ARGS...: sorvane_bench's results on CPUS as "name ok|error ms_a_frame floor_ms".
bench_json() {
    cpus=$1
    shift
    taskset -c "$cpus" build/bench/sorvane_bench --benchmark_format=json "$@" 2>/dev/null | python3 -c '
import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print(b["name"], "error" if b.get("error_occurred") else "ok", b.get("real_time", 0), b.get("floor_ms", 0))'
}
if [ -x build/bench/sorvane_bench ]; then
    bench_json "$given_cpus" --benchmark_min_time=0.2 --benchmark_filter='sequential_playback/1920x1080_(sse2|avx2|avx512)/' |
        awk '{ split($1, part, "/"); level = part[2]; sub(/.*_/, "", level)
            if ($2 == "error") printf "the plug-in alone at %s: not on this machine\n", level
            else printf "the plug-in alone at %s, 1920x1080 on one thread: %.1f frames/s\n", level, 1000 / $3 }'
fi

# A 1080p clip of real footage: the sample clip scaled up and looped, with noise that changes
# from frame to frame; its first frames as H.264 at FFmpeg's default preset; a 2160p one the
# same way. The sample's pictures are spread over 17 s: each is repeated up to its rate (fps)
# before the noise, so that no two frames are the same.
make_clip() {  # FRAMES WIDTH HEIGHT FILE
    ffmpeg -v error -y -stream_loop -1 -i tests/data/tree-320x240.mkv -frames:v "$1" \
        -vf "fps=15,scale=$2:$3:flags=bicubic,noise=alls=6:allf=t,format=yuv420p" -f yuv4mpegpipe "$4"
}
make_clip "$frames" 1920 1080 "$work/clip.y4m"
make_clip "$uhd_frames" 3840 2160 "$work/uhd.y4m"
ffmpeg -v error -y -i "$work/clip.y4m" -frames:v "$h264_frames" -c:v libx264 -crf 18 "$work/clip.mp4"

# The commands, by key: each writes $out (a path without spaces, split into words); a command
# with "|" in it runs in a shell, its output redirected.
in_y4m=$work/clip.y4m in_h264=$work/clip.mp4 in_uhd=$work/uhd.y4m out=$work/out.y4m out_mkv=$work/out.mkv
s="build/sorvane --quiet"
cmd_y4m="$s $in_y4m $out"
cmd_y4m_shell="|$s $in_y4m - > $out"
cmd_ffv1="$s --range 0:$ffv1_frames --codec ffv1 $in_y4m $out_mkv"
cmd_ffv1_shell="|$s --range 0:$ffv1_frames --codec ffv1 --format matroska $in_y4m - > $out_mkv"
cmd_uhd="$s $in_uhd $out"
cmd_uhd_shell="|$s $in_uhd - > $out"
cmd_h264="$s $in_h264 $out"
cmd_scalar="env SORVANE_SIMD=scalar $s --range 0:10 $in_y4m $out"
f="ffmpeg -v error"
cmd_hqdn3d_y4m="$f -i $in_y4m -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise_y4m="$f -i $in_y4m -vf atadenoise -f yuv4mpegpipe $out"
cmd_hqdn3d_uhd="$f -i $in_uhd -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise_uhd="$f -i $in_uhd -vf atadenoise -f yuv4mpegpipe $out"
cmd_hqdn3d_h264="$f -i $in_h264 -vf hqdn3d -f yuv4mpegpipe $out"
cmd_atadenoise_h264="$f -i $in_h264 -vf atadenoise -f yuv4mpegpipe $out"
cmd_copy="$f -i $in_y4m -f yuv4mpegpipe $out"
# The disk's pace for an output as large as a YUV4MPEG2 clip (the same format in and out): the
# clip's own bytes (not zeros, which a virtual disk may skip) in 8 MiB writes straight to the
# disk (oflag=direct: no page of the file cache to find first, which on a virtual machine can
# cost more than the disk), flushed before dd ends, as the named file is before sorvane's ends.
# Not a floor: one write at a time, where the file cache's writing back keeps several going.
disk_pace() { echo "dd if=$1 of=$out bs=8M oflag=direct conv=fsync status=none"; }
cmd_disk_y4m=$(disk_pace "$in_y4m")
cmd_disk_uhd=$(disk_pace "$in_uhd")
keys="y4m y4m_shell disk_y4m ffv1 ffv1_shell uhd uhd_shell disk_uhd h264 scalar hqdn3d_y4m atadenoise_y4m
      hqdn3d_uhd atadenoise_uhd hqdn3d_h264 atadenoise_h264 copy"
for n in ${THREADS:-}; do
    eval "cmd_y4m_t$n=\"$s --threads $n $in_y4m $out\""
    eval "cmd_uhd_t$n=\"$s --threads $n $in_uhd $out\""
done

# times_file TABLE KEY: that key's file of "wall user sys peak_kib", one line a round.
times_file() { echo "$work/times.$1.$2"; }
# median TABLE KEY: "wall user+sys peak_kib" of the run with the median wall time.
median() { sort -n "$(times_file "$1" "$2")" | awk -v m=$((rounds / 2 + 1)) 'NR == m { print $1, $2 + $3, $4 }'; }
# ratios TABLE A B: A's wall time over B's in each round, in the rounds' order; ratio: their median.
ratios() { paste -d ' ' "$(times_file "$1" "$2")" "$(times_file "$1" "$3")" | awk '{ printf "%.2f\n", $1 / $5 }'; }
ratio() { ratios "$@" | sort -n | awk -v m=$((rounds / 2 + 1)) 'NR == m'; }
rounds_of() { echo "($(ratios "$@" | tr '\n' ' ' | sed 's/ $//'))"; }

# run_table TABLE CPUS KEYS: the rounds, every command under taskset -c CPUS.
run_table() {
    for round in warm-up $(seq "$rounds"); do
        # shellcheck disable=SC2086  # one key a word
        for key in $(printf '%s\n' $3 | shuf); do
            eval "cmd=\$cmd_$key"
            rm -f "$out" "$out_mkv"
            sync
            case $cmd in
            "|"*)
                /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$2" sh -c "${cmd#|}" 2> "$work/stderr" ;;
            *)
                # shellcheck disable=SC2086
                /usr/bin/time -f "%e %U %S %M" -o "$work/time" taskset -c "$2" $cmd > /dev/null 2> "$work/stderr" ;;
            esac || { cat "$work/stderr" >&2; exit 1; }
            [ "$round" = warm-up ] || cat "$work/time" >> "$(times_file "$1" "$key")"
        done
    done
}

# row TABLE KEY LABEL FRAMES: its line of the table.
row() {
    median "$1" "$2" | awk -v l="$3" -v n="$4" '{
        printf "| %-46s | %6d | %8.1f | %8.2f | %8.2f | %5.2f | %6.0f |\n", l, n, n / $1, 1000 * $1 / n, 1000 * $2 / n, $2 / $1, $3 / 1024 }'
}

# plugin CPUS W H THREADS: "ms_a_frame floor_ms" of the plug-in alone, or nothing without the bench.
plugin() {
    [ -x build/bench/sorvane_bench ] || return 0
    bench_json "$1" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
        --benchmark_filter="playback_on_threads/$2/$3/$4/" | awk '$1 ~ /_median$/ && $2 == "ok" { print $3, $4 }'
}

# compare_plugin TABLE CPUS KEY W H FRAMES THREADS: the command beside the plug-in alone on as many
# threads as it runs (one per processor, or --threads).
compare_plugin() {
    name=$1
    shift
    p=$(plugin "$1" "$3" "$4" "$6")
    [ -n "$p" ] || return 0
    hq=$(median "$name" "hqdn3d_${2%_t*}" | cut -d ' ' -f 1)
    shell=""
    [ ! -f "$(times_file "$name" "${2}_shell")" ] || shell=$(median "$name" "${2}_shell" | cut -d ' ' -f 1)
    median "$name" "$2" | awk -v p="$p" -v n="$5" -v w="$3" -v h="$4" -v t="$6" -v hq="$hq" -v shell="$shell" '{
        split(p, a, " "); ms = 1000 * $1 / n
        printf "%sx%s on %d threads: the plug-in alone %.2f ms a frame (the floor by as many threads %.2f ms), the command %.2f ms, %.2f times the plug-in alone (mark: at most 1.15)", w, h, t, a[1], a[2], ms, ms / a[1]
        if (shell != "") printf "; through the shell %.2f ms, %.2f times", 1000 * shell / n, 1000 * shell / n / a[1]
        printf "; hqdn3d takes %.2f times the floor, the most the floor allows over it", 1000 * hq / n / a[2]
        printf "\n" }'
}

# table TITLE CPUS [EXTRA_KEYS]: one whole comparison on CPUS.
table() {
    name=$(echo "$2" | tr ',-' '_x')
    n=$(count_cpus "$2")
    rm -f "$work"/times."$name".*
    run_table "$name" "$2" "$keys ${3:-}"
    echo
    echo "### $1: taskset -c $2 ($n processors); load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
    echo
    echo "| 8-bit 4:2:0, output into a file | frames | frames/s | wall ms/frame | user+sys ms/frame | cores busy | peak MiB |"
    echo "|---|---|---|---|---|---|---|"
    row "$name" y4m "sorvane, 1080p YUV4MPEG2 in and out" "$frames"
    row "$name" y4m_shell "sorvane, the same through the shell (> file)" "$frames"
    row "$name" ffv1 "sorvane, 1080p YUV4MPEG2 in, FFV1 out" "$ffv1_frames"
    row "$name" ffv1_shell "sorvane, the same through the shell (> file)" "$ffv1_frames"
    row "$name" scalar "sorvane, 1080p, scalar kernels only" 10
    row "$name" hqdn3d_y4m "ffmpeg hqdn3d, 1080p YUV4MPEG2 in and out" "$frames"
    row "$name" atadenoise_y4m "ffmpeg atadenoise, 1080p YUV4MPEG2 in and out" "$frames"
    row "$name" copy "ffmpeg only reading and writing the 1080p clip" "$frames"
    row "$name" disk_y4m "dd, as many bytes straight to the disk" "$frames"
    row "$name" uhd "sorvane, 2160p YUV4MPEG2 in and out" "$uhd_frames"
    row "$name" uhd_shell "sorvane, the same through the shell (> file)" "$uhd_frames"
    row "$name" disk_uhd "dd, as many bytes straight to the disk" "$uhd_frames"
    row "$name" hqdn3d_uhd "ffmpeg hqdn3d, 2160p YUV4MPEG2 in and out" "$uhd_frames"
    row "$name" atadenoise_uhd "ffmpeg atadenoise, 2160p YUV4MPEG2 in and out" "$uhd_frames"
    row "$name" h264 "sorvane, 1080p H.264 (crf 18) in, YUV4MPEG2 out" "$h264_frames"
    row "$name" hqdn3d_h264 "ffmpeg hqdn3d, H.264 in, YUV4MPEG2 out" "$h264_frames"
    row "$name" atadenoise_h264 "ffmpeg atadenoise, H.264 in, YUV4MPEG2 out" "$h264_frames"
    for t in ${3:-}; do
        case $t in
        y4m_t*) row "$name" "$t" "sorvane --threads ${t#y4m_t}, 1080p YUV4MPEG2" "$frames" ;;
        uhd_t*) row "$name" "$t" "sorvane --threads ${t#uhd_t}, 2160p YUV4MPEG2" "$uhd_frames" ;;
        esac
    done
    echo
    echo "Into a named file (on the disk when the run ends) over through the shell, mark at most 1.05:" \
        "YUV4MPEG2 $(ratio "$name" y4m y4m_shell) $(rounds_of "$name" y4m y4m_shell)," \
        "FFV1 $(ratio "$name" ffv1 ffv1_shell) $(rounds_of "$name" ffv1 ffv1_shell)," \
        "2160p YUV4MPEG2 $(ratio "$name" uhd uhd_shell) $(rounds_of "$name" uhd uhd_shell)"
    echo "The same bytes written straight to the disk and flushed by dd, over sorvane through the shell" \
        "(near 1 or above, the named file's time is the disk's): 1080p $(ratio "$name" disk_y4m y4m_shell)" \
        "$(rounds_of "$name" disk_y4m y4m_shell), 2160p $(ratio "$name" disk_uhd uhd_shell) $(rounds_of "$name" disk_uhd uhd_shell)"
    echo "YUV4MPEG2 1080p: sorvane $(ratio "$name" hqdn3d_y4m y4m)x as fast as hqdn3d $(rounds_of "$name" hqdn3d_y4m y4m)," \
        "$(ratio "$name" atadenoise_y4m y4m)x as fast as atadenoise $(rounds_of "$name" atadenoise_y4m y4m)"
    echo "YUV4MPEG2 2160p: sorvane $(ratio "$name" hqdn3d_uhd uhd)x as fast as hqdn3d $(rounds_of "$name" hqdn3d_uhd uhd)," \
        "$(ratio "$name" atadenoise_uhd uhd)x as fast as atadenoise $(rounds_of "$name" atadenoise_uhd uhd)"
    echo "The same, sorvane through the shell, flushing nothing as FFmpeg's command does not:" \
        "1080p $(ratio "$name" hqdn3d_y4m y4m_shell)x hqdn3d $(rounds_of "$name" hqdn3d_y4m y4m_shell)," \
        "$(ratio "$name" atadenoise_y4m y4m_shell)x atadenoise $(rounds_of "$name" atadenoise_y4m y4m_shell);" \
        "2160p $(ratio "$name" hqdn3d_uhd uhd_shell)x hqdn3d $(rounds_of "$name" hqdn3d_uhd uhd_shell)," \
        "$(ratio "$name" atadenoise_uhd uhd_shell)x atadenoise $(rounds_of "$name" atadenoise_uhd uhd_shell)"
    echo "(mark: at least 2 over hqdn3d from 4 processors on; on 2, 2 over both where the memory floor allows it)"
    echo "H.264 in: sorvane wall time $(ratio "$name" h264 hqdn3d_h264) of hqdn3d's $(rounds_of "$name" h264 hqdn3d_h264)," \
        "cores busy $(median "$name" h264 | awk '{ printf "%.2f", $2 / $1 }')"
    compare_plugin "$name" "$2" y4m 1920 1080 "$frames" "$n"
    compare_plugin "$name" "$2" uhd 3840 2160 "$uhd_frames" "$n"
    for t in ${3:-}; do
        case $t in
        y4m_t*) compare_plugin "$name" "$2" "$t" 1920 1080 "$frames" "${t#y4m_t}" ;;
        uhd_t*) compare_plugin "$name" "$2" "$t" 3840 2160 "$uhd_frames" "${t#uhd_t}" ;;
        esac
    done
    echo
    rm -f "$out"
    sync
    taskset -c "$2" build/sorvane --timings "$in_y4m" "$out" 2>&1 |
        sed -n 's/^sorvane: /sorvane, 1080p YUV4MPEG2 in and out, /p'
}

table "The processors given" "$given_cpus"
extra=""
for n in ${THREADS:-}; do extra="$extra y4m_t$n uhd_t$n"; done
table "Every processor" "$all_cpus" "$extra"

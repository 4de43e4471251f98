#!/bin/sh
# Runs the GNU parallel recipe of docs/command.md on a small generated clip (FFV1 video, FLAC audio in
# Matroska, in parts of an odd length whose ends fall inside audio packets, the audio going on
# past the last frame, which the last part keeps as the whole run does) and checks the
# joined file against the whole run: the same decoded frames at the same timestamps, the same
# audio packets, and audio without a gap or an overlap.
# Usage: tests/parallel_join.sh [SORVANE]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sorvane=$(realpath "${1:-$root/build/sorvane}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -f lavfi -i "testsrc2=size=96x64:rate=25:duration=2.4,noise=alls=12:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -c:v ffv1 -c:a flac in.mkv

# The recipe as docs/command.md has it, with parts of 17 frames and this build's command.
awk '/^<!-- recipe: parallel -->$/ { found = 1; next }
     found && /^```sh$/ { inside = 1; next }
     inside && /^```$/ { exit }
     inside { print }' "$root/docs/command.md" |
    sed -e 's/^part=1000 /part=17 /' -e "s|build/sorvane|$sorvane|" > recipe.sh
grep -q '^part=17 ' recipe.sh || { echo "parallel_join: no recipe found in docs/command.md" >&2; exit 1; }
sh -eu recipe.sh
[ "$(wc -l < ranges.txt)" -eq 4 ] || { echo "parallel_join: expected 4 parts, not $(wc -l < ranges.txt)" >&2; exit 1; }

"$sorvane" --quiet --codec ffv1 in.mkv whole.mkv
failed=0
for f in whole out; do
    ffmpeg -v error -i $f.mkv -map 0:v -f framemd5 $f.video
    ffmpeg -v error -i $f.mkv -map 0:a -c copy -f framemd5 $f.audio
done
[ "$(grep -vc '^#' whole.video)" -eq 60 ] || { echo "parallel_join: the whole run has not 60 frames" >&2; failed=1; }
cmp -s whole.video out.video || { echo "parallel_join: the joined frames or their timestamps differ" >&2; diff whole.video out.video | head -5 >&2; failed=1; }
cmp -s whole.audio out.audio || { echo "parallel_join: the joined audio packets differ" >&2; diff whole.audio out.audio | head -5 >&2; failed=1; }
# Each audio packet starts where the one before it ends (framemd5: stream, dts, pts, duration, ...).
awk -F', *' '!/^#/ { if (NR > 1 && seen && $3 != end) { print "parallel_join: audio jumps from " end " to " $3; bad = 1 }
                     end = $3 + $4; seen = 1 }
             END { exit bad }' out.audio >&2 || failed=1
[ "$failed" -eq 0 ] && echo "parallel_join: 4 parts joined into the whole run"
exit "$failed"

#!/bin/sh
# Makes docs/noisy-filtered.png: the sample footage with noise added, and the same frame
# filtered, side by side at 1:1, cut from the command's own --compare picture.
# Needs build/sorvane (scripts/build.sh) and ffmpeg.
set -eu
cd "$(dirname "$0")/.."
work=build/readme-pictures
mkdir -p "$work" docs
# FFmpeg's noise filter draws from a fixed seed, so the picture is the same on every run.
ffmpeg -v error -y -i tests/data/tree-320x240.mkv -fps_mode passthrough -vf noise=alls=8:allf=t "$work/noisy8.y4m"
build/sorvane --quiet -y --luma-low 10 --luma-high 10 --chroma-low 10 --chroma-high 10 --strong \
    --compare 20 "$work/compare.png" "$work/noisy8.y4m" "$work/filtered.y4m"
# The same 240x180 window from each half, 4 white columns between them.
ffmpeg -v error -y -i "$work/compare.png" -filter_complex \
    "[0]split[a][b];[a]crop=240:180:40:0,pad=244:180:0:0:white[l];[b]crop=240:180:360:0[r];[l][r]hstack" \
    -frames:v 1 -pred mixed docs/noisy-filtered.png
echo "docs/noisy-filtered.png: frame 20 with noise (left) and filtered (right)"

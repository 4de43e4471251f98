#!/bin/sh
# Makes docs/strength-psnr.png: how much each strength gains on the sample footage at three
# levels of added noise, beside FFmpeg's hqdn3d and atadenoise at their defaults, to pick a
# strength from. Strength N is all four sliders at N. The gain is the PSNR against the clean
# clip (Y, Cb and Cr together, FFmpeg's psnr filter) after filtering, less that before.
# Needs build/sorvane (scripts/build.sh), ffmpeg and gnuplot.
set -eu
cd "$(dirname "$0")/.."
work=build/readme-pictures
mkdir -p "$work" docs
clip=$work/clean.y4m
ffmpeg -v error -y -i tests/data/tree-320x240.mkv -fps_mode passthrough "$clip"

psnr() {
    ffmpeg -nostats -i "$1" -i "$clip" -lavfi psnr -f null - 2>&1 | sed -n 's/.*PSNR.* average:\([0-9.]*\) .*/\1/p'
}
gain() {
    if [ -z "$1" ] || [ -z "$2" ]; then
        echo "strength-plot: FFmpeg measured no PSNR" >&2
        exit 1
    fi
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a - b }'
}

befores=""
for noise in 4 8 16; do
    noisy=$work/noisy$noise.y4m
    ffmpeg -v error -y -i "$clip" -vf noise=alls=$noise:allf=t "$noisy"
    before=$(psnr "$noisy")
    ffmpeg -v error -y -i "$noisy" -vf hqdn3d "$work/out.y4m"
    hqdn3d=$(gain "$(psnr "$work/out.y4m")" "$before")
    ffmpeg -v error -y -i "$noisy" -vf atadenoise "$work/out.y4m"
    atadenoise=$(gain "$(psnr "$work/out.y4m")" "$before")
    table=$work/strength-$noise.tsv
    printf '# noise=alls=%s: %s dB before filtering\n' "$noise" "$before" > "$table"
    echo "# strength	gain	gain_strong	hqdn3d	atadenoise" >> "$table"
    for s in 0 1 2 3 4 5 6 7 8 9 10; do
        set -- --quiet -y --luma-low $s --luma-high $s --chroma-low $s --chroma-high $s
        build/sorvane "$@" "$noisy" "$work/out.y4m"
        plain=$(gain "$(psnr "$work/out.y4m")" "$before")
        build/sorvane "$@" --strong "$noisy" "$work/out.y4m"
        strong=$(gain "$(psnr "$work/out.y4m")" "$before")
        printf '%s\t%s\t%s\t%s\t%s\n' "$s" "$plain" "$strong" "$hqdn3d" "$atadenoise" >> "$table"
    done
    befores="$befores b$noise='$before';"
done

gnuplot -e "dir='$work'; $befores" scripts/strength-plot.gp
echo "docs/strength-psnr.png: PSNR gain per strength; the figures are in $work/strength-*.tsv"

#!/bin/sh
# gst-inspect-1.0 finds the element from the build folder (GST_PLUGIN_PATH) and lists its pads,
# its formats, its properties with the editor's slider names, and the threads.
set -eu
out=$(gst-inspect-1.0 sorvane)
status=0
for expected in "SINK template: 'sink'" "SRC template: 'src'" "I420_10LE" "Y444" "GRAY8" \
    "luma-low" "luma-high" "chroma-low" "chroma-high" "strong" "threads" "輝度L" "色H" "強" \
    "Integer. Range: 0 - 10 Default: 5" "Filename"; do
    printf '%s\n' "$out" | grep -qF -- "$expected" || { echo "gst-inspect-1.0 sorvane does not show: $expected"; status=1; }
done
printf '%s\n' "$out" | grep -F "Filename" | grep -qF "$GST_PLUGIN_PATH" ||
    { echo "gst-inspect-1.0 found the element elsewhere than in $GST_PLUGIN_PATH"; status=1; }
exit $status

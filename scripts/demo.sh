#!/bin/sh
# Installs what is needed, builds, and runs the demonstration: a made-up noisy clip is filtered
# into demo/, and the PSNR before and after is printed. Then remakes the README's picture and
# plot in docs/ from the sample footage (about 30 s of processor time).
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
build/sorvane --demo demo
scripts/compare-picture.sh
scripts/strength-plot.sh

#!/bin/sh
# Installs what is needed, builds, and runs the demonstration: a made-up noisy clip is filtered
# into demo/, and the PSNR before and after is printed.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
build/sorvane --demo demo

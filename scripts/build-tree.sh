#!/bin/sh
# Configures and builds one build folder: scripts/build-tree.sh DIR CMAKE-ARGUMENTS...
# Under a lock of the folder's own, so that two builds of one folder run one after the other and
# the second finds it built: scripts/test.sh builds the later steps' folders ahead of them.
set -eu
cd "$(dirname "$0")/.."
dir=$1
shift
mkdir -p "$dir"
exec flock "$dir/.build-lock" sh -c 'cmake -S . -B "$0" -G Ninja "$@" && cmake --build "$0"' "$dir" "$@"

#!/bin/sh
# Installs what is needed and builds the plug-in: build/Sorvane.so.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build

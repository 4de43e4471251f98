#!/bin/sh
# Prints the project version CMake read from CMakeLists.txt into the configured build folder given.
set -eu
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
[ -n "$version" ] || { echo "project-version: no project version in $1/CMakeCache.txt" >&2; exit 1; }
echo "$version"

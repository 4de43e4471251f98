#!/bin/sh
# The plug-in must export GetFilterTable and nothing else.
set -eu
exported=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort)
if [ "$exported" != "GetFilterTable" ]; then
    echo "exported symbols of $1:"
    echo "$exported"
    exit 1
fi
echo "only GetFilterTable is exported"

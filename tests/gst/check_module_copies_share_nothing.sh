#!/bin/sh
# What makes two loaded copies of the element's host module share nothing: it exports its entry
# point alone (no symbol of one copy can stand for another's), it has no unique symbols (which
# the loader binds to the first copy's, across copies), and it may be unloaded (no NODELETE).
set -eu
module=$1
status=0
exported=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' | sort)
if [ "$exported" != sorvane_stream_host ]; then
    echo "$module exports more than sorvane_stream_host:"
    echo "$exported"
    status=1
fi
unique=$(readelf -sW "$module" | awk '$5 == "UNIQUE"')
if [ -n "$unique" ]; then
    echo "$module has unique symbols, which the loader shares between copies:"
    echo "$unique"
    status=1
fi
if readelf -d "$module" | grep -q NODELETE; then
    echo "$module is marked NODELETE"
    status=1
fi
[ "$status" -ne 0 ] || echo "$module: its entry point alone exported, no unique symbols, unloadable"
exit $status

#!/bin/sh
# The plug-in reads no environment and carries none of the tests' stand-ins: no call to
# getenv, and no stand-in window system with its record of calls.
set -eu
if nm -D --undefined-only "$1" | grep -Ew 'getenv|secure_getenv|__libc_secure_getenv'; then
    echo "$1 reads the environment"
    exit 1
fi
if nm -C "$1" | grep -E 'window_system_calls|window_system_watch'; then
    echo "$1 carries the stand-in window system"
    exit 1
fi
echo "$1 reads no environment and carries no stand-in"

#!/bin/sh
# Says whether this machine runs 32-bit x86 Linux programs natively: prints "native", "qemu"
# (only under Debian's qemu-i386) or "no", with the reason on standard error.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'int main(void) { return sizeof(void*) == 4 ? 0 : 1; }\n' > "$dir/probe.c"
if ! gcc -m32 "$dir/probe.c" -o "$dir/probe" 2> "$dir/log"; then
    echo "no"
    echo "runs-32bit: cannot build 32-bit programs (g++-multilib missing)" >&2
    exit 0
fi
if "$dir/probe" 2> /dev/null; then
    echo "native"
elif command -v qemu-i386 > /dev/null && qemu-i386 "$dir/probe" 2> /dev/null; then
    echo "qemu"
    echo "runs-32bit: this kernel does not run 32-bit programs; qemu-i386 does" >&2
else
    echo "no"
    echo "runs-32bit: this kernel does not run 32-bit programs, nor does qemu-i386 here" >&2
fi

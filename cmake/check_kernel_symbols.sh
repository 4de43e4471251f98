#!/bin/sh
# Each vector kernel object, built for its own instruction set, must define only its own
# per-level functions: a weak or shared definition (an inline function or template also used by
# ordinary code) could be the copy the linker keeps, and would run that instruction set on a
# processor without it. Arguments: object files; the kernel objects (*kernels_<level>.cpp.o, or
# .cpp.obj from the mingw-w64 compilers) are picked out. NM names the toolchain's nm (default nm),
# which demangles its own target's names: the Windows ones without i686's leading underscore.
set -eu
nm=${NM:-nm}
status=0
checked=0
for object in "$@"; do
    level=$(basename "$object" | sed -n 's/^\([a-z0-9_]*_\)\{0,1\}kernels_\([a-z0-9]*\)\.cpp\.o\(bj\)\{0,1\}$/\2/p')
    # Scalar kernels are built for the baseline like everything else.
    [ -n "$level" ] && [ "$level" != scalar ] || continue
    checked=$((checked + 1))
    # Read first, so that a failing nm stops the check rather than passing it.
    symbols=$("$nm" -C --defined-only "$object")
    # Defined symbols other than local ones: type letter in upper case, or u, v, w.
    bad=$(printf '%s\n' "$symbols" | awk -v level="$level" '
        $2 ~ /^[a-z]$/ && $2 !~ /^[uvw]$/ { next }
        { line = $0; sub(/^[0-9a-f]+ [A-Za-z] /, "", line)
          if ($2 ~ /^[TDBR]$/ && line ~ ("^[a-z0-9_]+_" level "\\(")) next
          if (line ~ /^DW\.ref\./) next  # the unwinder'"'"'s pointer to the personality routine: data, no code
          if (line ~ /^__x86\.get_pc_thunk\./) next  # 32-bit position-independent code: one mov, no vector code
          print }')
    if [ -n "$bad" ]; then
        echo "$object defines symbols that are not its own level's functions:" >&2
        echo "$bad" >&2
        status=1
    fi
done
if [ "$checked" -eq 0 ]; then
    echo "no vector kernel object among the objects given: their names no longer match" >&2
    status=1
fi
exit $status

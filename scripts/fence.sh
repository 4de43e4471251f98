#!/bin/sh
# Compares this tree's sorvane with another commit's, run for run (tests/fence/fence.py): every
# file written, standard error and exit status over the differential table's and the stream
# matrix's inputs. For changes that must not change what the command does; a deliberate change
# shows as the runs it touches.
# The other commit's command is built once into build-fence/<commit>/ and kept; the inputs are
# made once into build-fence/work/.
# Usage: scripts/fence.sh [COMMIT] [fence.py's options]   (COMMIT: main by default)
set -eu
cd "$(dirname "$0")/.."
base=main
case "${1:-}" in
    ""|-*) ;;
    *) base=$1; shift ;;
esac
commit=$(git rev-parse --short=12 "$base^{commit}")
old=build-fence/$commit
if [ ! -x "$old/sorvane" ]; then
    rm -rf "$old"
    mkdir -p "$old"
    git archive "$commit" | tar -x -C "$old" --one-top-level=source
    cmake -S "$old/source" -B "$old/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORVANE_TESTS=OFF \
        -DSORVANE_BENCH=OFF >/dev/null
    cmake --build "$old/build" --target sorvane
    cp "$old/build/sorvane" "$old/sorvane"
fi
cmake --build build --target sorvane
exec tests/fence/fence.py --old "$old/sorvane" --new build/sorvane --work build-fence/work "$@"

#!/bin/sh
# A Windows build of the plug-in must export GetFilterTable alone, undecorated, import nothing
# beyond the system's own DLLs, read no environment, carry the version resource of VERSION, and
# carry no debug sections (the scripts build it as it ships, CMake's Release).
# Usage: check_dll.sh DLL VERSION
set -eu
dll=$1
version=$2
exports=$(objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {table = 1; next} table && /\[ *[0-9]+\]/ {print $NF} table && /^$/ {table = 0}')
if [ "$exports" != "GetFilterTable" ]; then
    echo "$dll exports: $exports"
    exit 1
fi
imports=$(objdump -p "$dll" | awk '/DLL Name:/ {print toupper($3)}' | sort)
for name in $imports; do
    case "$name" in
        KERNEL32.DLL|USER32.DLL|GDI32.DLL|MSVCRT.DLL) ;;
        *) echo "$dll imports $name, which is not part of Windows"; exit 1 ;;
    esac
done
if objdump -h "$dll" | grep -Fq ' .debug'; then
    echo "$dll carries debug sections: $(objdump -h "$dll" | awk '$2 ~ /^\.debug/ {printf "%s ", $2}')"
    exit 1
fi
# The plug-in reads no environment.
if objdump -p "$dll" | grep -Ew 'getenv|_wgetenv|GetEnvironmentVariable[AW]'; then
    echo "$dll reads the environment"
    exit 1
fi
"$(dirname "$0")/check_version_resource.py" "$dll" "$version"
echo "$dll: exports GetFilterTable only; imports $(echo $imports); reads no environment"

#!/bin/sh
# Every option the command's --help shows, long and short, has its row in the command's
# reference (docs/command.md), so that the reference lists every option as the help does.
# Arguments: the sorvane command, the reference.
set -eu
help=$("$1" --help)
status=0
for option in $(printf '%s\n' "$help" | sed -n 's/^  \(-[^ ]*\), \(--[^ ]*\).*/\1 \2/p; s/^  \(--[^ ,]*\).*/\1/p'); do
    if ! grep -q "^| \(\`-[a-z]\`, \)\{0,1\}\`$option[ \`]" "$2" && ! grep -q "^| \`$option\`, " "$2"; then
        echo "$option is in the help but has no row in $2" >&2
        status=1
    fi
done
[ -n "$help" ] || { echo "the help is empty" >&2; status=1; }
[ "$status" -eq 0 ] && echo "every option of the help has its row in $2"
exit "$status"

#!/bin/sh
# Our folders include one another one way only, so none depends on itself through another:
# host/ on pipeline/ and cpu/, pipeline/ on cpu/, and each of them on host/interface/, the
# editor's types, which includes nothing of ours beside itself. The command's folders likewise,
# from command/ down to conversion/, and all on the one error type at tool/'s top; gst/ on the
# command's host and conversions only.
# Argument: the source folder.
set -eu
cd "$1"
status=0
# Folder, then the includes it may not have: an extended pattern after `#include "`.
refuse() {
    if [ ! -e "$1" ]; then
        echo "$1 is missing: the rules below name the folders as they were" >&2
        status=1
        return
    fi
    found=$(grep -rnE "#include \"($2|\.\./)" "$1" | grep -v '#include "host/interface/' || true)
    if [ -n "$found" ]; then
        echo "$1/ includes what it may not use:" >&2
        echo "$found" >&2
        status=1
    fi
}
refuse pipeline 'host/|tool/'
refuse cpu 'host/|pipeline/|tool/'
refuse host/interface 'host/|pipeline/|cpu/|tool/'
refuse host 'tool/'
refuse tool/run 'tool/command/'
refuse tool/writing 'tool/(command|run|host)/'
refuse tool/reading 'tool/(command|run|host|writing)/'
refuse tool/host 'tool/(command|run|writing|reading|conversion)/'
refuse tool/conversion 'tool/(command|run|host|writing|reading)/'
refuse tool/tool_error.h 'host/|pipeline/|cpu/|tool/'
# The GStreamer element drives the plug-in as a host does, through the command's host and
# conversions, and links nothing of the command's FFmpeg side.
refuse gst 'host/|pipeline/|cpu/|tool/(command|run|writing|reading)/'
exit $status

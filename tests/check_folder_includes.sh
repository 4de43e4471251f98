#!/bin/sh
# Our folders include one another one way only, so none depends on itself through another:
# host/ on pipeline/ and cpu/, pipeline/ on cpu/, and each of them on host/interface/, the
# editor's types, which includes nothing of ours beside itself. The command's folders likewise:
# command/, run/, writing/, reading/, y4m/ and ffmpeg/ down to frames/, and all on the one error
# type at tool/'s top. The host that drives the plug-in, the conversions to and from the
# editor's samples and the frame types (host/, conversion/, frames/) include nothing of FFmpeg's
# and nothing of the folders that do, so that another front-end links them without it; gst/ on the
# command's host, conversions and frame types only.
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
refuse tool/y4m 'tool/(command|run|writing|reading|host|conversion)/'
refuse tool/ffmpeg 'tool/(command|run|writing|reading|y4m|host|conversion)/'
refuse tool/conversion 'tool/(command|run|writing|reading|y4m|ffmpeg|host)/'
refuse tool/host 'tool/(command|run|writing|reading|y4m|ffmpeg|conversion|frames)/'
refuse tool/frames 'tool/(command|run|writing|reading|y4m|ffmpeg|conversion|host)/'
refuse tool/tool_error.h 'host/|pipeline/|cpu/|tool/'
for folder in tool/host tool/conversion tool/frames; do
    found=$(grep -rnE '#include <lib(av|sw)[a-z]*/' "$folder" || true)
    if [ -n "$found" ]; then
        echo "$folder/ includes FFmpeg's headers:" >&2
        echo "$found" >&2
        status=1
    fi
done
# The GStreamer element drives the plug-in as a host does, through the command's host and
# conversions, and links nothing of the command's FFmpeg side.
refuse gst 'host/|pipeline/|cpu/|tool/(command|run|writing|reading|y4m|ffmpeg)/'
exit $status

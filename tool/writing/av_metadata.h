// What FFmpeg's command carries into the output besides the streams' packets: the container's
// tags and chapters, and the video stream's tags, dispositions and rotation.
#ifndef SORVANE_TOOL_AV_METADATA_H
#define SORVANE_TOOL_AV_METADATA_H

struct AVCodec;
struct AVFormatContext;
struct AVStream;

// `whole`: the whole input is written, so its chapters still hold.
void copy_container_metadata(const AVFormatContext& in, AVFormatContext& out, bool whole);
void copy_video_metadata(const AVStream& in, AVStream& out, const AVCodec& encoder);

#endif

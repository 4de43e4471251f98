// What FFmpeg's command carries into the output besides the streams' packets: the container's
// tags and chapters, and the video stream's tags, dispositions and rotation.
#ifndef SORVANE_TOOL_AV_METADATA_H
#define SORVANE_TOOL_AV_METADATA_H

struct AVCodec;
struct AVFormatContext;
struct AVStream;

// The chapters that overlap the part written (seconds from the input's start; end -1: to its
// end), moved and cut to it, as FFmpeg's command cuts them with -ss and -to.
void copy_container_metadata(const AVFormatContext& in, AVFormatContext& out, double begin, double end);
void copy_video_metadata(const AVStream& in, AVStream& out, const AVCodec& encoder);

#endif

#include "tool/writing/av_metadata.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "tool/ffmpeg/microseconds.h"
#include "tool/tool_error.h"

void copy_container_metadata(const AVFormatContext& in, AVFormatContext& out, double begin, double end)
{
    if (av_dict_copy(&out.metadata, in.metadata, 0) < 0 ||
        av_dict_set(&out.metadata, "encoder", LIBAVFORMAT_IDENT, 0) < 0)
        throw tool_error("out of memory");
    // What FFmpeg's command leaves out of the copy: what the old writer said of itself (MXF's
    // writer names its company and product) and when it wrote, and a part's old duration.
    for (const char* key : {"creation_time", "company_name", "product_name", "product_version"})
        av_dict_set(&out.metadata, key, nullptr, 0);
    if (begin > 0 || end >= 0)
        av_dict_set(&out.metadata, "duration", nullptr, 0);
    if (in.nb_chapters == 0)
        return;
    const int64_t input_start = in.start_time == AV_NOPTS_VALUE ? 0 : in.start_time;
    const int64_t from_start = input_start + std::llround(begin * AV_TIME_BASE);
    const int64_t length = end < 0 ? INT64_MAX : std::llround((end - begin) * AV_TIME_BASE);
    auto** chapters = static_cast<AVChapter**>(av_calloc(in.nb_chapters, sizeof(AVChapter*)));
    if (!chapters)
        throw tool_error("out of memory");
    out.chapters = chapters;  // freed with the muxer, with every chapter counted so far
    for (unsigned i = 0; i < in.nb_chapters; ++i) {
        const AVChapter& from = *in.chapters[i];
        // Times start where the video's do: at the input's start, as the reader counts them. A
        // chapter over before the part, or begun after it, is left out, as FFmpeg's command
        // leaves it.
        const int64_t start = av_rescale_q(from_start, MICROSECONDS, from.time_base);
        const int64_t last = length == INT64_MAX ? INT64_MAX : av_rescale_q(length, MICROSECONDS, from.time_base);
        if (from.end < start)
            continue;
        if (last != INT64_MAX && from.start > start + last)
            break;
        auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!to)
            throw tool_error("out of memory");
        chapters[out.nb_chapters++] = to;
        to->id = from.id;
        to->time_base = from.time_base;
        to->start = std::max<int64_t>(0, from.start - start);
        to->end = std::clamp<int64_t>(from.end - start, 0, last);
        if (av_dict_copy(&to->metadata, from.metadata, 0) < 0)
            throw tool_error("out of memory");
    }
}

void copy_video_metadata(const AVStream& in, AVStream& out, const AVCodec& encoder)
{
    out.disposition = in.disposition;
    const std::string encoder_tag = std::string(LIBAVCODEC_IDENT " ") + encoder.name;
    if (av_dict_copy(&out.metadata, in.metadata, 0) < 0 ||
        av_dict_set(&out.metadata, "encoder", encoder_tag.c_str(), 0) < 0)
        throw tool_error("out of memory");
    // The stream's side data, as FFmpeg's command passes it on to an encoded stream: HDR's
    // mastering display and light levels, which players tone-map by, and the display matrix
    // (the frames are written as they are stored; players turn them by the same matrix). The
    // buffer sizes are the old encoder's, not the new one's.
    for (int i = 0; i < in.nb_side_data; ++i) {
        const AVPacketSideData& from = in.side_data[i];
        if (from.type == AV_PKT_DATA_CPB_PROPERTIES)
            continue;
        uint8_t* copy = av_stream_new_side_data(&out, from.type, from.size);
        if (!copy)
            throw tool_error("out of memory");
        std::memcpy(copy, from.data, from.size);
    }
}

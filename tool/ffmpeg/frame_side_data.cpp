#include "tool/ffmpeg/frame_side_data.h"

#include <cstring>

#include "tool/tool_error.h"

namespace {

constexpr AVFrameSideDataType CARRIED[] = {AV_FRAME_DATA_ICC_PROFILE, AV_FRAME_DATA_A53_CC};

}  // namespace

void keep_side_data(const AVFrame& picture, planar_frame& frame)
{
    frame.side_data.clear();
    for (const AVFrameSideDataType kind : CARRIED)
        if (const AVFrameSideData* d = av_frame_get_side_data(&picture, kind))
            frame.side_data.emplace_back(kind, std::vector<uint8_t>(d->data, d->data + d->size));
}

void attach_side_data(const planar_frame& frame, AVFrame& picture)
{
    for (const AVFrameSideDataType kind : CARRIED)
        av_frame_remove_side_data(&picture, kind);
    for (const auto& [kind, bytes] : frame.side_data) {
        AVFrameSideData* d = av_frame_new_side_data(&picture, static_cast<AVFrameSideDataType>(kind), bytes.size());
        if (!d)
            throw tool_error("out of memory");
        if (!bytes.empty())
            std::memcpy(d->data, bytes.data(), bytes.size());
    }
}

// The other streams' packets beside the video, cut to the part written: synthetic packets into a
// muxer whose header is never written, no decoder or encoder involved.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <ostream>
#include <vector>

#include "tool/writing/side_streams.h"

namespace {

struct written {
    int to;
    int64_t pts, duration;  // in the output stream's time base, milliseconds
    bool operator==(const written&) const = default;
};

void PrintTo(const written& w, std::ostream* out)
{
    *out << "stream " << w.to << " at " << w.pts << " for " << w.duration;
}

struct format_context_free {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using format_context = std::unique_ptr<AVFormatContext, format_context_free>;

AVStream* add_stream(AVFormatContext* c, AVMediaType type, AVCodecID codec)
{
    AVStream* s = avformat_new_stream(c, nullptr);
    s->codecpar->codec_type = type;
    s->codecpar->codec_id = codec;
    s->time_base = {1, 1000};
    if (type == AVMEDIA_TYPE_VIDEO) {
        s->codecpar->width = 64;
        s->codecpar->height = 48;
    } else {
        s->codecpar->sample_rate = 48000;
        s->codecpar->format = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&s->codecpar->ch_layout, 2);
    }
    return s;
}

// Audio packets of 100 ms from `first` ms on, every 100 ms, of the input's stream 1.
other_packets audio_from(int first, int count)
{
    other_packets made;
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<AVPacket, packet_free> p(av_packet_alloc());
        p->stream_index = 1;
        p->pts = p->dts = first + 100 * i;
        p->duration = 100;
        made.push_back({std::move(p), {1, 1000}, AV_CODEC_ID_PCM_S16LE});
    }
    return made;
}

struct part_case {
    const char* what;
    written_part part;
    std::vector<written> expected;
};

TEST(SideStreamWriter, PacketsAreCutToThePartAndMovedToItsStart)
{
    // Video frames of 40 ms from 200 ms to 400 ms; audio at 50, 150, ..., 450 ms.
    const part_case cases[] = {
        {"the whole input", {}, {{1, 50, 100}, {1, 150, 100}, {1, 250, 100}, {1, 350, 100}, {1, 450, 100}}},
        // The last packet inside ends with the part's last frame; those before its first frame go.
        {"a part", {0.2, 0.4}, {{1, 50, 100}, {1, 150, 50}}},
        {"a part to the end", {0.2, -1}, {{1, 50, 100}, {1, 150, 100}, {1, 250, 100}}},
    };
    for (const part_case& c : cases) {
        format_context in(avformat_alloc_context());
        ASSERT_TRUE(in);
        add_stream(in.get(), AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264);
        add_stream(in.get(), AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_PCM_S16LE);
        AVFormatContext* made = nullptr;
        ASSERT_GE(avformat_alloc_output_context2(&made, nullptr, "matroska", nullptr), 0);
        format_context muxer(made);
        const AVStream* video = add_stream(muxer.get(), AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_FFV1);
        std::vector<written> got;
        side_streams sides(*muxer, c.part, {1, 1000}, [&](AVPacket* p, int to) {
            got.push_back({to, p->pts, p->duration});
        });
        const plan_target target{muxer->oformat, false, video->codecpar, video->time_base,
                                 avcodec_find_encoder(AV_CODEC_ID_FFV1)};
        sides.set_up(*in, 0, target, {});
        ASSERT_EQ(muxer->nb_streams, 2U) << c.what;
        sides.add(audio_from(50, 5));
        for (int frame = 200; frame < 400; frame += 40) {
            sides.frame_begins(frame, frame / 1000.0);
            sides.video_reaches((frame + 40) / 1000.0);
        }
        sides.finish();
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

}  // namespace

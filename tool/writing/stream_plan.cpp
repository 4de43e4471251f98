#include "tool/writing/stream_plan.h"

#include <cstdlib>
#include <cstring>

#include "tool/tool_error.h"

namespace {

bool named(const AVOutputFormat& f, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (std::strcmp(f.name, name) == 0)
            return true;
    return false;
}

bool is_text(AVCodecID id)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

// What any muxer needs of a stream; a stream seen only briefly while the input was opened may lack it.
bool parameters_known(const AVCodecParameters& p)
{
    if (p.codec_type == AVMEDIA_TYPE_AUDIO)
        return p.sample_rate > 0 && p.ch_layout.nb_channels > 0;
    if (p.codec_type == AVMEDIA_TYPE_VIDEO)
        return p.width > 0 && p.height > 0;
    return true;
}

// The subtitles a format that does not say holds as their own kind: its default, and the
// bitmaps of broadcast TS, of Blu-ray's M2TS and of DVD's programme streams. Any other kind
// would be stored as private data that reads back as something else.
bool holds_subtitle(const AVOutputFormat& f, bool m2ts, AVCodecID codec)
{
    if (codec == f.subtitle_codec)
        return true;
    if (named(f, {"mpegts"}))
        return codec == (m2ts ? AV_CODEC_ID_HDMV_PGS_SUBTITLE : AV_CODEC_ID_DVB_SUBTITLE);
    if (named(f, {"mpeg", "vob", "dvd", "vcd", "svcd"}))
        return codec == AV_CODEC_ID_DVD_SUBTITLE;
    return false;
}

// The audio TS gives a stream type of its own; any other goes in as private data, which no
// player reads as sound. M2TS adds Blu-ray's PCM.
bool ts_holds_audio(bool m2ts, AVCodecID codec)
{
    for (AVCodecID held : {AV_CODEC_ID_MP2, AV_CODEC_ID_MP3, AV_CODEC_ID_AAC, AV_CODEC_ID_AAC_LATM, AV_CODEC_ID_AC3,
                           AV_CODEC_ID_EAC3, AV_CODEC_ID_DTS, AV_CODEC_ID_TRUEHD, AV_CODEC_ID_OPUS, AV_CODEC_ID_S302M})
        if (codec == held)
            return true;
    return m2ts && codec == AV_CODEC_ID_PCM_BLURAY;
}

bool one_of(AVCodecID codec, std::initializer_list<AVCodecID> codecs)
{
    for (AVCodecID c : codecs)
        if (c == codec)
            return true;
    return false;
}

// Copies the muxer takes whose file does not play back, as FFmpeg reads them again: decoding
// errors on every packet (TTA in Matroska, FLAC in AVI, WMA in NUT, which keeps no block size),
// timestamps that repeat (FLAC in ASF, AC-3 in programme streams), that stop early (Vorbis and
// E-AC-3 in AVI) or run on past the end (ADPCM in AVI); and subtitles in MP4 and its kin other than their own, which
// players do not show.
bool copy_plays(const AVOutputFormat& f, AVCodecID codec)
{
    if (named(f, {"matroska", "webm"}))
        return codec != AV_CODEC_ID_TTA;
    if (named(f, {"avi"}))
        return !one_of(codec, {AV_CODEC_ID_FLAC, AV_CODEC_ID_VORBIS, AV_CODEC_ID_EAC3, AV_CODEC_ID_OPUS}) &&
               !(codec >= AV_CODEC_ID_ADPCM_IMA_QT && codec < AV_CODEC_ID_AMR_NB);
    if (named(f, {"asf", "asf_stream"}))
        return codec != AV_CODEC_ID_FLAC;
    if (named(f, {"mpeg", "vob", "dvd", "vcd", "svcd"}))
        return codec != AV_CODEC_ID_AC3;
    if (named(f, {"nut"}))
        return !one_of(codec, {AV_CODEC_ID_WMAV1, AV_CODEC_ID_WMAV2, AV_CODEC_ID_WMAPRO, AV_CODEC_ID_WMAVOICE});
    if (is_mov_family(f)) {
        const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
        return !d || d->type != AVMEDIA_TYPE_SUBTITLE || codec == AV_CODEC_ID_MOV_TEXT;
    }
    return true;
}

// The format's own checks, run on a muxer of the same kind that writes nowhere: its header
// with the video and `stream`.
bool header_takes(const plan_target& out, const AVCodecParameters& stream)
{
    AVFormatContext* trial = nullptr;
    if (avformat_alloc_output_context2(&trial, out.format, nullptr, nullptr) < 0)
        throw tool_error("out of memory");
    AVStream* video = avformat_new_stream(trial, nullptr);
    AVStream* other = avformat_new_stream(trial, nullptr);
    int r = video && other ? 0 : AVERROR(ENOMEM);
    if (r >= 0)
        r = avcodec_parameters_copy(video->codecpar, out.video);
    if (r >= 0)
        r = avcodec_parameters_copy(other->codecpar, &stream);
    if (r >= 0) {
        video->time_base = out.video_time_base;
        other->codecpar->codec_tag = 0;
        other->time_base = {1, 90000};
        r = avio_open_dyn_buf(&trial->pb);
    }
    AVDictionary* options = nullptr;
    if (r >= 0 && out.m2ts)
        av_dict_set(&options, "mpegts_m2ts_mode", "1", 0);
    if (r >= 0) {
        r = avformat_write_header(trial, &options);
        uint8_t* bytes = nullptr;
        avio_close_dyn_buf(trial->pb, &bytes);
        av_free(bytes);
        trial->pb = nullptr;
    }
    av_dict_free(&options);
    avformat_free_context(trial);
    if (r == AVERROR(ENOMEM))
        throw tool_error("out of memory");
    return r >= 0;
}

// Whether the stream can go into the format as it is, and plays back from there.
bool copied(const plan_target& out, const AVCodecParameters& p)
{
    const AVOutputFormat& f = *out.format;
    if (p.codec_type == AVMEDIA_TYPE_ATTACHMENT)
        return named(f, {"matroska"});
    // Formats of pictures alone (GIF, raw H.264, images) have no audio codec; the numbered
    // pictures' writer would write a subtitle's packets as pictures of their own.
    if (f.audio_codec == AV_CODEC_ID_NONE)
        return false;
    const int known = avformat_query_codec(&f, p.codec_id, FF_COMPLIANCE_NORMAL);
    // Matroska says no, when asked strictly, to what it holds through its VFW and ACM forms.
    if (known == 0 && avformat_query_codec(&f, p.codec_id, FF_COMPLIANCE_EXPERIMENTAL) != 1)
        return false;
    if (known < 0 && p.codec_type == AVMEDIA_TYPE_SUBTITLE && !holds_subtitle(f, out.m2ts, p.codec_id))
        return false;
    if (p.codec_type == AVMEDIA_TYPE_AUDIO && named(f, {"mpegts"}) && !ts_holds_audio(out.m2ts, p.codec_id))
        return false;
    return copy_plays(f, p.codec_id) && header_takes(out, p);
}

// The codec FFmpeg's command writes for a stream like `p` in the format: its own of the kind,
// subtitles text to text and pictures to pictures.
AVCodecID converted_codec(const AVOutputFormat& f, const AVCodecParameters& p)
{
    if (p.codec_type == AVMEDIA_TYPE_AUDIO)
        return f.audio_codec;
    if (p.codec_type != AVMEDIA_TYPE_SUBTITLE || f.subtitle_codec == AV_CODEC_ID_NONE ||
        is_text(p.codec_id) != is_text(f.subtitle_codec))
        return AV_CODEC_ID_NONE;
    return f.subtitle_codec;
}

// What the encoder takes nearest to what the input has, as FFmpeg's format negotiation picks it:
// the same where taken.
int nearest_rate(const AVCodec& codec, int rate)
{
    int best = 0;
    for (const int* r = codec.supported_samplerates; r && *r; ++r)
        if (*r == rate || best == 0 || std::abs(*r - rate) < std::abs(best - rate))
            best = *r;
    return best ? best : rate;
}

// An unset layout (ASF, AVI, MXF and MOV leave PCM's so) is the default for the channel count,
// as FFmpeg takes it.
AVChannelLayout layout_of(const AVChannelLayout& in)
{
    AVChannelLayout made{};
    if (in.order == AV_CHANNEL_ORDER_NATIVE)
        made = in;
    else
        av_channel_layout_default(&made, in.nb_channels);
    return made;
}

// How well the encoder's layout `out` keeps the channels of `in`, scored as FFmpeg's format
// negotiation scores it: a channel kept counts, one made up costs, a pair may stand in for
// another at a small cost, and the low-frequency channel matters least.
int layout_score(uint64_t in, uint64_t out)
{
    constexpr uint64_t front = AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT,
                       centre = AV_CH_FRONT_LEFT_OF_CENTER | AV_CH_FRONT_RIGHT_OF_CENTER,
                       wide = AV_CH_WIDE_LEFT | AV_CH_WIDE_RIGHT, side = AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT,
                       back = AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT,
                       direct = AV_CH_SURROUND_DIRECT_LEFT | AV_CH_SURROUND_DIRECT_RIGHT;
    constexpr uint64_t substitutes[][2] = {
        {front, centre}, {front, wide}, {front, AV_CH_FRONT_CENTER}, {centre, front}, {centre, wide},
        {centre, AV_CH_FRONT_CENTER}, {wide, front}, {wide, centre}, {wide, AV_CH_FRONT_CENTER},
        {AV_CH_FRONT_CENTER, front}, {AV_CH_FRONT_CENTER, centre}, {AV_CH_FRONT_CENTER, wide}, {side, direct},
        {side, back}, {side, AV_CH_BACK_CENTER}, {back, direct}, {back, side}, {back, AV_CH_BACK_CENTER},
        {AV_CH_BACK_CENTER, back}, {AV_CH_BACK_CENTER, direct}, {AV_CH_BACK_CENTER, side},
    };
    int score = 0;
    for (const auto& [was, by] : substitutes)
        if ((in & was) && !(out & was) && (out & by) && !(in & by)) {
            in &= ~was;
            out &= ~by;
            score += 10 * __builtin_popcountll(by) - 2;
        }
    score += (in & AV_CH_LOW_FREQUENCY ? 10 : 0) - (out & AV_CH_LOW_FREQUENCY ? 10 : 0);
    in &= ~AV_CH_LOW_FREQUENCY;
    out &= ~AV_CH_LOW_FREQUENCY;
    return score + 10 * __builtin_popcountll(in & out) - 5 * __builtin_popcountll(out & ~in);
}

AVChannelLayout nearest_layout(const AVCodec& codec, const AVChannelLayout& in)
{
    if (!codec.ch_layouts)
        return in;
    const AVChannelLayout* best = nullptr;
    for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l) {
        if (av_channel_layout_compare(l, &in) == 0)
            return *l;
        if (!best && l->nb_channels == in.nb_channels)
            best = l;
    }
    if (best)
        return *best;
    // Fewer or more channels than the input has: the layout FFmpeg's command would mix into.
    best = codec.ch_layouts;
    if (in.order != AV_CHANNEL_ORDER_NATIVE)
        return *best;
    for (const AVChannelLayout* l = codec.ch_layouts; l->nb_channels; ++l)
        if (l->order == AV_CHANNEL_ORDER_NATIVE &&
            layout_score(in.u.mask, l->u.mask) > layout_score(in.u.mask, best->u.mask))
            best = l;
    return *best;
}

// The stream converted: its encoder and, for audio, the rate and layout it is given.
void plan_conversion(const plan_target& out, const AVCodecParameters& p, stream_decision& d)
{
    const AVCodecID codec = converted_codec(*out.format, p);
    if (codec == AV_CODEC_ID_NONE) {
        d.reason = "the format has nothing to make of it";
        return;
    }
    d.encoder = avcodec_find_encoder(codec);
    if (!d.encoder || !avcodec_find_decoder(p.codec_id)) {
        // FFmpeg's command would convert it, and fails for the same want.
        d.reason = d.encoder ? std::string("this FFmpeg has no decoder for it")
                             : std::string("this FFmpeg has no ") + avcodec_get_name(codec) + " encoder";
        d.encoder = nullptr;
        d.refused = true;
        return;
    }
    d.action = stream_action::convert;
    d.reason = "the format cannot hold it as it plays";
    if (p.codec_type != AVMEDIA_TYPE_AUDIO)
        return;
    d.sample_rate = nearest_rate(*d.encoder, p.sample_rate);
    const AVChannelLayout layout = nearest_layout(*d.encoder, layout_of(p.ch_layout));
    d.channels = layout.nb_channels;
    d.layout = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

std::string codec_with_implementation(AVCodecID id, const AVCodec* implementation)
{
    const std::string name = avcodec_get_name(id);
    if (!implementation)
        return name;
    return name + " (" + (name == implementation->name ? "native" : implementation->name) + ")";
}

}  // namespace

bool is_mov_family(const AVOutputFormat& f)
{
    return named(f, {"mov", "mp4", "ipod", "ismv", "3gp", "3g2", "psp", "f4v"});
}

std::vector<stream_decision> plan_streams(const AVFormatContext& in, int video_stream, const plan_target& out)
{
    std::vector<stream_decision> plan(in.nb_streams);
    int next_output = 1;  // the video is the output's first
    for (unsigned i = 0; i < in.nb_streams; ++i) {
        stream_decision& d = plan[i];
        d.input = static_cast<int>(i);
        const AVStream& from = *in.streams[i];
        const AVCodecParameters& p = *from.codecpar;
        if (d.input == video_stream) {
            d.action = stream_action::filter;
            d.encoder = out.video_encoder;
            d.output = 0;
            continue;
        }
        if (!parameters_known(p)) {
            d.reason = "it says too little of itself to be written";
            continue;
        }
        // A timecode track: its time is among the video's tags, and the muxer makes its own.
        if (p.codec_type == AVMEDIA_TYPE_DATA && p.codec_id == AV_CODEC_ID_NONE &&
            av_dict_get(from.metadata, "timecode", nullptr, 0))
            continue;
        if (copied(out, p))
            d.action = stream_action::copy;
        else
            plan_conversion(out, p, d);
        if (d.action != stream_action::leave_out)
            d.output = next_output++;
    }
    return plan;
}

std::string describe_plan(const std::vector<stream_decision>& plan, const AVFormatContext* in)
{
    std::string text = "Stream mapping:\n";
    for (const stream_decision& d : plan) {
        if (d.output < 0)
            continue;
        const AVCodecID codec = in ? in->streams[d.input]->codecpar->codec_id : AV_CODEC_ID_RAWVIDEO;
        text += "  Stream #0:" + std::to_string(d.input) + " -> #0:" + std::to_string(d.output) + " (";
        if (d.action == stream_action::copy)
            text += "copy";
        else
            text += codec_with_implementation(codec, avcodec_find_decoder(codec)) + " -> " +
                    codec_with_implementation(d.encoder->id, d.encoder);
        text += ")\n";
    }
    return text;
}

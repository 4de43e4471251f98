#include "tool/reading/av_input.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <utility>

#include "tool/ffmpeg/av_error.h"
#include "tool/ffmpeg/avio.h"
#include "tool/ffmpeg/ffmpeg_log.h"
#include "tool/tool_error.h"

namespace {

// FFmpeg's own command decodes on one frame thread per processor and one more, so at most that
// many frames are in flight. Twice as many keep both cores busy where that is too few: where a
// picture is repeated, the repeats wait on it and the next new picture waits for them (a
// low-rate source brought up to a steady rate), and where the command's other threads hold a core.
int decoder_threads()
{
    constexpr int MOST = 16;  // FFmpeg's own bound on the threads it picks
    return std::min(2 * av_cpu_count() + 1, MOST);
}

}  // namespace

av_input::av_input(const std::string& path, std::FILE* in, std::string already_read, const reading_choice& choice)
{
    try {
        open_demuxer(path, in, std::move(already_read), choice);
        open_decoder(path);
    } catch (...) {
        release();
        throw;
    }
}

av_input::~av_input()
{
    release();
}

void av_input::open_demuxer(const std::string& path, std::FILE* in, std::string already_read,
                            const reading_choice& choice)
{
    if (in) {
        pipe = std::make_unique<pipe_input>(pipe_input{in, std::move(already_read)});
        io = make_avio(pipe.get(), {pipe_input::read});
        format_context = avformat_alloc_context();
        if (!format_context)
            throw tool_error("out of memory");
        format_context->pb = io;
        format_context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    AVDictionary* options = nullptr;
    if (choice.frame_rate.num > 0 && choice.frame_rate.den > 0)
        av_dict_set(&options, "framerate",
                    (std::to_string(choice.frame_rate.num) + "/" + std::to_string(choice.frame_rate.den)).c_str(), 0);
    int r = 0;
    {
        const ffmpeg_log_capture opening_log(AV_CLASS_CATEGORY_DEMUXER);
        r = avformat_open_input(&format_context, in ? "" : path.c_str(), nullptr, &options);
        if (r >= 0)
            r = avformat_find_stream_info(format_context, nullptr);
        skipped_while_opening = opening_log.reason();
    }
    av_dict_free(&options);
    if (r < 0)
        throw tool_error("cannot read " + path + " as video: " + av_message(r));
}

void av_input::open_decoder(const std::string& path)
{
    const AVCodec* codec = nullptr;
    stream = av_find_best_stream(format_context, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0)
        throw tool_error(path + " has no video stream");
    codec_context = avcodec_alloc_context3(codec);
    if (codec_context) {
        codec_context->thread_count = decoder_threads();
        codec_context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    }
    if (!codec_context || avcodec_parameters_to_context(codec_context, format_context->streams[stream]->codecpar) < 0)
        throw tool_error("cannot decode the video of " + path);
    // FFmpeg's decoder threads start here; EAGAIN is theirs, as it is std::thread's.
    const int opened = avcodec_open2(codec_context, codec, nullptr);
    if (opened == AVERROR(EAGAIN))
        throw tool_error("cannot start a thread: " + av_message(opened));
    if (opened < 0)
        throw tool_error("cannot decode the video of " + path);
}

void av_input::release()
{
    avcodec_free_context(&codec_context);
    avformat_close_input(&format_context);
    free_avio(io);
    if (pipe && pipe->in != stdin)
        std::fclose(pipe->in);
    pipe.reset();
}

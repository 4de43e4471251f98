// Arbitrary bytes as the command's input, from a file or from a pipe (the first byte chooses),
// through the whole run (FFmpeg's demuxers and decoders, the conversions, the plug-in, the
// writer) into a Matroska file. The run must end with frames or a tool_error, nothing else.
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "tool/run/runner.h"
#include "tool/tool_error.h"

namespace {

// Larger frames are passed over, to keep each run short; the plug-in's sizes have a fuzzer of
// their own.
constexpr int64_t LARGEST_FRAME_PIXELS = 256 * 256;
constexpr long long FRAMES = 6;

// Made for each input and removed after it: libFuzzer may end the process without running
// exit handlers.
const std::filesystem::path& folder()
{
    static const std::filesystem::path f =
        std::filesystem::temp_directory_path() / ("sorvane-command-fuzzer-" + std::to_string(getpid()));
    std::filesystem::create_directories(f);
    return f;
}

struct removes_folder {
    ~removes_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }
};

// What FFmpeg makes of the bytes' first video stream, without the command: too large, or none.
bool small_enough(const std::string& file)
{
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, file.c_str(), nullptr, nullptr) < 0)
        return true;  // the command refuses it itself
    bool small = true;
    if (avformat_find_stream_info(context, nullptr) >= 0)
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVCodecParameters* p = context->streams[i]->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && int64_t{p->width} * p->height > LARGEST_FRAME_PIXELS)
                small = false;
        }
    avformat_close_input(&context);
    return small;
}

void run_quietly(run_request request)
{
    request.quiet = true;
    request.overwrite = true;
    request.range_end = FRAMES;
    try {
        run(request);
    } catch (const tool_error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a failed write, as in the command
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const removes_folder cleanup;
    const bool piped = data[0] & 1;
    ++data;
    --size;
    const std::string input = (folder() / "in").string();
    if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (!small_enough(input))
        return 0;
    run_request request;
    request.output = (folder() / "out.mkv").string();
    if (!piped) {
        request.input = input;
        run_quietly(request);
        return 0;
    }
    int ends[2];
    if (pipe(ends) != 0)
        return 0;
    // The writer feeds the pipe; a reader that stops early closes its end, and the write fails.
    std::thread feeder([&] {
        size_t at = 0;
        while (at < size) {
            const ssize_t n = write(ends[1], data + at, size - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        close(ends[1]);
    });
    request.input = "/dev/fd/" + std::to_string(ends[0]);
    run_quietly(request);
    close(ends[0]);
    feeder.join();
    return 0;
}

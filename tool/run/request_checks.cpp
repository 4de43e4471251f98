/*
 * Refuses a request by throwing tool_error at the first check that fails. The checks come in two
 * passes: check_request looks at the request and the output kind alone, before run opens the
 * input; check_input then holds the opened source's frame size, frame count and streams against
 * what was asked. Both passes end before run opens an output.
 */
#include "tool/run/request_checks.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/interface/frame_limits.h"
#include "tool/tool_error.h"
#include "tool/writing/compare_picture.h"
#include "tool/writing/output_file.h"
#include "tool/writing/stream_selection.h"

namespace {

// As in the editor, the plug-in hands back what it cannot filter.
void check_size(const video_format& f)
{
    if (f.height < MIN_FRAME_H)
        std::fprintf(stderr,
                     "sorvane: frames of %dx%d are smaller than the filter takes (%d rows); they pass unfiltered\n",
                     f.width, f.height, MIN_FRAME_H);
    if (f.width > MAX_FRAME_W || f.height > MAX_FRAME_H)
        throw tool_error("frames of " + std::to_string(f.width) + "x" + std::to_string(f.height) +
                         " are outside what the filter takes (" + std::to_string(MIN_FRAME_H) + " to " +
                         std::to_string(MAX_FRAME_H) + " rows, up to " + std::to_string(MAX_FRAME_W) + " columns)");
}

// `frames`: the input's count, else -1.
void check_frames(const run_request& r, const input_part& part, long long frames)
{
    // An input of 30 frames refuses a part beginning at 30; an unknown count (-1) lets it through
    // here.
    if (frames == 0 || (frames > 0 && part.begin() >= frames))
        throw tool_error(part.nothing_to_write(frames));
    if (r.compare_frame < 0)
        return;
    // The nearer of the part's end and the input's, exclusive: a part of 10 to 50 in 30 frames
    // gives 30, so frame 29 can be compared and 30 cannot. It stays -1 when neither is known, and
    // then only the lower bound is checked.
    const long long end = part.end() >= 0 && (frames < 0 || part.end() < frames) ? part.end() : frames;
    if (r.compare_frame < part.begin() || (end >= 0 && r.compare_frame >= end))
        throw tool_error("--compare " + std::to_string(r.compare_frame) + ": the output has no such frame");
}

}  // namespace

void check_request(const run_request& r, output_kind kind)
{
    if (!r.sink.format.empty() && !av_guess_format(r.sink.format.c_str(), nullptr, nullptr))
        throw tool_error("--format " + r.sink.format + ": FFmpeg has no such format (ffmpeg -muxers lists them)");
    // The first option found set is the one named; a negative crf counts as not given.
    if (kind == output_kind::y4m) {
        // Raw frames: nothing is encoded, and the stream has no options.
        const char* given = !r.sink.codec.empty()             ? "--codec"
                            : r.sink.crf >= 0                 ? "--crf"
                            : !r.sink.encoder_options.empty() ? "--encoder-option or --preset"
                            : !r.sink.format_options.empty()  ? "--format-option"
                                                              : nullptr;
        if (given)
            throw tool_error(std::string(given) + ": the output is YUV4MPEG2, raw frames that nothing encodes; " +
                             "give an output name such as out.mkv to encode the video");
    }
    if (r.compare_frame < 0)
        return;
    const std::string& picture = r.compare_path;
    // The empty name must be refused before back() below, which is undefined on an empty string.
    if (picture == "-" || picture.empty())
        throw tool_error("--compare needs a file name for the picture, not '" + picture + "'");
    // With an error code, is_directory gives false instead of throwing, so a picture that does not
    // exist yet passes.
    std::error_code error;
    if (picture.back() == '/' || std::filesystem::is_directory(picture, error))
        throw tool_error("--compare " + picture + " is a folder; give a file name for the picture");
    // A bare file name has an empty parent path and needs no folder check.
    const std::filesystem::path folder = std::filesystem::path(picture).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        throw tool_error("--compare " + picture + ": there is no folder " + folder.string());
    for (const std::string& other : {r.input, r.output})
        if (picture == other || same_file(picture, other))
            throw tool_error("--compare " + picture + " is the " + (other == r.input ? "input" : "output") +
                             "; give the picture a name of its own");
    check_picture_name(picture);
}

void check_input(const run_request& r, const input_part& part, const video_source& source)
{
    // An empty range such as 5 to 5 is refused whatever the input's count, hence the -1.
    if (!part.by_times() && part.end() == part.begin())
        throw tool_error(part.nothing_to_write(-1));
    check_size(source.header().format);
    check_frames(r, part, source.frame_count());
    check_selection(r.sink.streams, source.demuxer(), source.video_stream());
}

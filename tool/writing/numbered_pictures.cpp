/*
 * Gives each picture the muxer opens an output_file of its own. Once attach has installed the
 * callbacks, open_picture creates the file and wraps its stream, and close_picture commits or
 * drops it. The object holds one picture at a time, so each is closed before the next opens.
 */
#include "tool/writing/numbered_pictures.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cerrno>
#include <cstring>

#include "tool/ffmpeg/avio.h"
#include "tool/tool_error.h"
#include "tool/writing/video_sink.h"

void numbered_pictures::attach(AVFormatContext& muxer)
{
    muxer.opaque = this;
    muxer.io_open = open_picture;
    muxer.io_close2 = close_picture;
}

int numbered_pictures::open_picture(AVFormatContext* s, AVIOContext** pb, const char* url, int, AVDictionary**)
{
    auto* self = static_cast<numbered_pictures*>(s->opaque);
    try {
        self->picture_file =
            std::make_unique<output_file>(output_choice{url, self->destination.input, self->destination.overwrite});
        self->picture_output = file_output{self->picture_file->stream()};
        *pb = io_for(self->picture_output, true);
        return 0;
    } catch (const tool_error& e) {
        // The C caller takes only a code, so the message waits in failure(); EEXIST stands for
        // whatever refusal was thrown.
        self->picture_failure = e.what();
        self->picture_file.reset();
        return AVERROR(EEXIST);
    }
}

int numbered_pictures::close_picture(AVFormatContext* s, AVIOContext* pb)
{
    auto* self = static_cast<numbered_pictures*>(s->opaque);
    // Flushing may call the write callback, so the error is tested only afterwards.
    avio_flush(pb);
    free_avio(pb);
    try {
        if (self->picture_output.error)
            throw tool_error(std::string("cannot write output: ") + std::strerror(self->picture_output.error));
        self->picture_file->commit();
        self->picture_file.reset();
        return 0;
    } catch (const tool_error& e) {
        self->picture_failure = e.what();
        self->picture_file.reset();  // what was begun is removed
        return AVERROR(EIO);
    }
}

// Linked into a test build of the command only: its muxer's last step throws what is not the
// command's own error, as an allocation that fails there would.
extern "C" {
#include <libavformat/avformat.h>
}

#include <new>

extern "C" int av_write_trailer(AVFormatContext*)
{
    throw std::bad_alloc();
}

/*
 * Builds one line for the command and one for each FFmpeg library, setting the version the loaded
 * library reports at run time beside the one its headers gave when this was compiled.
 */
#include "tool/command/version_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

std::string triple(unsigned version)
{
    // The number packs major, minor and micro, the last two in 8 bits each: 0x3C0364 is 60.3.100.
    return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

std::string library_line(const char* name, unsigned running, unsigned built)
{
    return std::string(name) + " " + triple(running) + " (built against " + triple(built) + ")\n";
}

}  // namespace

std::string version_text()
{
    // SORVANE_VERSION has to be a string literal, as it is joined to its neighbours at compile
    // time.
    return "sorvane " SORVANE_VERSION "\n" + library_line("libavformat", avformat_version(), LIBAVFORMAT_VERSION_INT) +
           library_line("libavcodec", avcodec_version(), LIBAVCODEC_VERSION_INT) +
           library_line("libavutil", avutil_version(), LIBAVUTIL_VERSION_INT) +
           library_line("libswscale", swscale_version(), LIBSWSCALE_VERSION_INT) +
           library_line("libswresample", swresample_version(), LIBSWRESAMPLE_VERSION_INT);
}

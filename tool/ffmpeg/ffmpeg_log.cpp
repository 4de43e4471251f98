#include "tool/ffmpeg/ffmpeg_log.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstdarg>

#include "tool/ffmpeg/av_error.h"

namespace {

constexpr size_t MOST_LINES_KEPT = 4096;

thread_local ffmpeg_log_capture* current = nullptr;
thread_local std::string* kept = nullptr;

// Installed once: another thread's lines, and any line while nothing captures, go where they
// went before.
void route(void* context, int level, const char* format, va_list arguments)
{
    if (!kept) {
        av_log_default_callback(context, level, format, arguments);
        return;
    }
    if (level > AV_LOG_ERROR || !current->keeps(context))
        return;
    char line[1024];
    int prefix = 0;
    av_log_format_line2(nullptr, level, format, arguments, line, sizeof line, &prefix);
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');  // the reason is one line of ours
    if (!text.empty() && kept->size() < MOST_LINES_KEPT)  // a damaged file may log a line a packet
        *kept += (kept->empty() ? "" : kept->back() == ':' ? " " : "; ") + text;
}

const bool routed = (av_log_set_callback(route), true);

}  // namespace

ffmpeg_log_capture::ffmpeg_log_capture(int category) : only(category), outer(current)
{
    (void)routed;
    current = this;
    kept = &lines;
}

ffmpeg_log_capture::~ffmpeg_log_capture()
{
    current = outer;
    kept = outer ? &outer->lines : nullptr;
}

bool ffmpeg_log_capture::keeps(void* context) const
{
    if (!only)
        return true;
    const AVClass* c = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    return c && (c->get_category ? c->get_category(context) : c->category) == only;
}

std::string ffmpeg_log_capture::explain(const std::string& what, int code) const
{
    if (!lines.empty())
        return what + ": " + lines;
    return what + ": " + av_message(code);
}

// FFmpeg's own reason for a refusal: what its libraries log as errors while a call runs, which
// says more than the code the call returns ("Invalid argument").
#ifndef SORVANE_TOOL_FFMPEG_LOG_H
#define SORVANE_TOOL_FFMPEG_LOG_H

#include <string>

// While one lives, the error lines FFmpeg logs on its thread are kept, not printed; with a
// category (AV_CLASS_CATEGORY_DEMUXER), only those of contexts of that kind.
class ffmpeg_log_capture {
public:
    explicit ffmpeg_log_capture(int category = 0);
    ~ffmpeg_log_capture();
    ffmpeg_log_capture(const ffmpeg_log_capture&) = delete;
    ffmpeg_log_capture& operator=(const ffmpeg_log_capture&) = delete;

    // The lines kept, joined into one; empty when none.
    const std::string& reason() const { return lines; }
    // `what`, with the reason when there is one, else with the code's own text.
    std::string explain(const std::string& what, int code) const;
    // Whether a line of the context given to FFmpeg's log is kept.
    bool keeps(void* context) const;

private:
    std::string lines;
    int only;
    ffmpeg_log_capture* outer;
};

#endif

// The output's frame-rate rule of FFmpeg's command, which its users' files are measured by: each
// frame goes on the next step of the encoder's rate, a late one is moved up or dropped, a gap is
// left (variable) or filled with copies of the frame before it (constant), as the muxer needs.
#ifndef SORVANE_TOOL_FRAME_TIMING_H
#define SORVANE_TOOL_FRAME_TIMING_H

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

enum class frame_sync {
    passthrough,           // each frame once, at its own time: a muxer without timestamps
    constant,              // every step filled: copies in gaps, late frames dropped
    constant_from_first,   // the same, but not from 0 to the first frame: an input of one stream
    variable,              // gaps kept, late frames moved up or dropped
};

// FFmpeg's command's default for the muxer (its -fps_mode auto); `only_stream`: the input has no
// stream but the video.
frame_sync sync_for(const AVOutputFormat& format, bool only_stream);

// The frame rate FFmpeg's command gives the encoder of this stream before the encoder's own
// limits: the rate it guesses from the stream, else 25.
AVRational guessed_rate(const AVFormatContext& demuxer, const AVStream& stream);

// What FFmpeg's command takes off the frames' times beyond the input's start, in microseconds:
// of MPEG-TS and -PS, whose streams start apart, written without their other streams, the video
// starts at its own first frame, not at the earliest stream's.
int64_t start_correction(const AVFormatContext& demuxer, int video_stream, bool video_alone);

// Where each frame of the video goes, in steps of the encoder's time base (one a frame).
class frame_timing {
public:
    // `steps_allowed`: steps the part may reach (its length), or -1; `nominal_steps`: a frame's
    // length in steps at the input's rate (0 when not known).
    frame_timing(frame_sync sync, double steps_allowed, double nominal_steps);

    struct placement {
        int64_t first_step;  // of the first frame written
        int64_t repeats;     // of the frame placed before this one (written or not), written first
        int64_t copies;      // frames written in all, the repeats among them
    };
    // A frame at `position` steps from the output's start (a fraction), lasting `length` steps
    // (0: unknown). The copies are cut at the part's length.
    placement place(double position, double length);
    // The last frame placed (written or not) repeated at the end, as the frames before it were.
    placement finish();
    // Whether the part's length is reached: nothing more is written.
    bool ended() const { return reached_end; }

private:
    placement written(int64_t repeats, int64_t copies);

    frame_sync mode;
    double allowed, nominal;
    int64_t next = 0;      // the next free step
    int64_t frames = 0;    // written so far
    int64_t recent_repeats[3] = {0, 0, 0};  // the last three frames' repeats, newest first
    bool any_frame = false;
    bool reached_end = false;
};

// A frame's time in the encoder's steps as FFmpeg's command reckons it, `pts` in `from`, less
// the output's start in microseconds: to 1/2^16 of a step at most, and never on a half.
double step_position(int64_t pts, AVRational from, int64_t start_microseconds, AVRational step);

#endif

// What was wrong with an input, counted as it is read, and told in one line once it has ended:
// damaged packets (the video's and the copied streams'), frames decoded with concealment, what
// the decoder refused, a read error, and an end before the one the container announces.
#ifndef SORVANE_TOOL_INPUT_DAMAGE_H
#define SORVANE_TOOL_INPUT_DAMAGE_H

#include <cmath>
#include <string>

class input_damage {
public:
    // Each seen where the video decoded so far ends, `video_end` seconds from the start.
    void packet_damaged(double video_end) { note(corrupt, video_end); }
    void frame_concealed(double video_end) { note(concealed, video_end); }
    void refused(double video_end) { note(skipped, video_end); }
    // A damaged packet of a stream copied beside the video.
    void other_stream_damaged() { ++others_corrupt; }
    // The first error that ended the reading, in FFmpeg's words.
    void read_failed(const std::string& reason)
    {
        if (read_error.empty())
            read_error = reason;
    }
    // What the container's reader logged of data it skipped, in FFmpeg's words.
    void container_skipped(const std::string& lines) { skipped_by_container = lines; }
    // How far the input's streams reach, in seconds as the file counts, for telling an early end.
    void stream_reaches(double seconds) { input_end = std::max(input_end, seconds); }

    // What the input ended is: where its video ends, the frames decoded, and, where the whole of
    // it was read, the start and the duration the container announces (0: none), and the
    // nominal frame duration. Empty for a sound input.
    struct end_of_input {
        bool read_whole;
        double video_end;
        long long frames;
        double start, announced_duration, frame_seconds;
    };
    std::string describe(const end_of_input& end) const;

private:
    void note(long long& count, double video_end)
    {
        ++count;
        if (damage_at < 0)
            damage_at = std::max(0.0, video_end);
    }

    double input_end = -HUGE_VAL;
    long long corrupt = 0, concealed = 0, skipped = 0;  // damaged packets, frames decoded anyway, packets refused
    long long others_corrupt = 0;                       // damaged packets of the streams copied
    double damage_at = -1;  // seconds from the start
    std::string read_error;
    std::string skipped_by_container;
};

#endif

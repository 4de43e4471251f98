// Timestamps that jump where the format allows it (MPEG-TS, MPEG-PS), made continuous as
// FFmpeg's command makes them: a stream going back by over a tenth of a second, or jumping
// more than 10 s either way, goes on from where it was, and every stream after it with it.
#ifndef SORVANE_TOOL_TIMESTAMP_JUMPS_H
#define SORVANE_TOOL_TIMESTAMP_JUMPS_H

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVPacket;

class timestamp_jumps {
public:
    explicit timestamp_jumps(const AVFormatContext& input);

    // Moves the packet by the jumps seen so far, and by its own.
    void correct(AVPacket& packet);
    // After a seek the file's own times hold again.
    void reset();

private:
    const AVFormatContext& input;
    bool allowed;
    int64_t offset = 0;                       // AV_TIME_BASE, added to every timestamp
    std::vector<int64_t> last_dts, next_dts;  // AV_TIME_BASE, corrected, by stream
};

#endif

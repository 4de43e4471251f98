// The input's other streams' packets as they are read between two frames, oldest first, until
// the writer takes them.
#ifndef SORVANE_TOOL_KEPT_PACKETS_H
#define SORVANE_TOOL_KEPT_PACKETS_H

#include <cstddef>

#include "tool/reading/video_source.h"

struct AVStream;

class kept_packets {
public:
    // Takes the packet's data, its times already the input's from its start.
    void keep(AVPacket& packet, const AVStream& from);
    // More than a frame's worth at any common rate are held since they were last taken.
    bool many() const;
    // Before a range: only packets from `seconds` on may still be written.
    void drop_before(double seconds);
    // Moves them to the end of `into`.
    void take(other_packets& into);
    void forget();

private:
    other_packets kept;
    size_t bytes = 0;  // their sizes, since they were last taken
};

#endif

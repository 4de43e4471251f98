// The least memory traffic one call of the filter must cause: ten distinct frame-sized
// buffers moved (the new frame read, its two planes written, six planes read by the passes,
// the output written), as three copied into three others and four more read.
#ifndef SORVANE_BENCH_MEMORY_FLOOR_H
#define SORVANE_BENCH_MEMORY_FLOOR_H

#include <cstring>
#include <numeric>
#include <vector>

class memory_floor {
public:
    explicit memory_floor(size_t frame_bytes) : bytes(frame_bytes), buffers(10, std::vector<char>(frame_bytes, 1)) {}

    long long move() { return move_part(0, 1); }

    // Part `part` of `parts` of every buffer, for threads that share the moving: each takes a
    // run of whole words.
    long long move_part(int part, int parts)
    {
        const size_t words = bytes / sizeof(long long);
        const size_t from = words * part / parts, to = words * (part + 1) / parts;
        const size_t offset = from * sizeof(long long), length = (to - from) * sizeof(long long);
        for (int i = 0; i < 3; ++i)
            std::memcpy(buffers[3 + i].data() + offset, buffers[i].data() + offset, length);
        long long sum = 0;
        for (int i = 6; i < 10; ++i) {
            const auto* w = reinterpret_cast<const long long*>(buffers[i].data());
            sum += std::accumulate(w + from, w + to, 0LL);
        }
        return sum;
    }

    size_t bytes_moved() const { return 10 * bytes; }

private:
    size_t bytes;
    std::vector<std::vector<char>> buffers;
};

#endif

// Arbitrary host sessions, decoded from the fuzzer's bytes, through GetFilterTable: any size
// (none, one row, past the working limits, buffers smaller than the working size), any frame
// numbers, any slider and check box values, failed fetches, resets, exit and init again, the
// settings window's messages. The host is the editor-laid-out one: every host image is exactly
// max_w x max_h pixels, so the sanitizer sees any access outside it, and a service called at a
// wrong slot, with wrong arguments or from one of its three worker threads stops the run.
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>

#include "host/filter_table.h"
#include "host/window_system_stand_in.h"
#include "tests/support/editor_host.h"

namespace {

class byte_source {
public:
    byte_source(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
    int32_t any_int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }

private:
    const uint8_t* data;
    size_t size, at = 0;
};

// Keeps each run quick: no host image beyond this many pixels.
constexpr long long MOST_PIXELS = 1 << 17;

// Frame n as the host delivers it: a pattern with saturating extremes in cr.
void paint(int n, const editor_geometry& g, editor::pixel_yc* image)
{
    const long long pixels = static_cast<long long>(g.max_w) * g.max_h;
    const uint32_t seed = static_cast<uint32_t>(n);
    for (long long i = 0; i < pixels; ++i) {
        const uint32_t at = static_cast<uint32_t>(i);
        image[i] = {static_cast<int16_t>(seed * 131u + at * 7u), static_cast<int16_t>(at * 13u - seed),
                    static_cast<int16_t>((i & 1) ? 32767 : -32768)};
    }
}

// Frames n with bit n % 32 of `failing` set are not delivered.
std::set<int> failing_around(int frame, uint32_t failing)
{
    std::set<int> frames;
    for (long long n = frame - 1LL; n <= frame + 1LL; ++n)
        if (n >= INT32_MIN && n <= INT32_MAX && ((failing >> (static_cast<uint32_t>(n) % 32)) & 1))
            frames.insert(static_cast<int>(n));
    return frames;
}

// Sizes around the edges that matter, or anything small.
int dimension(byte_source& in, bool width)
{
    const uint8_t pick = in.byte();
    switch (pick % 8) {
    case 0: return pick / 8 % 5;  // 0 to 4
    case 1: return width ? 65532 + pick / 8 % 6 : 65534 + pick / 8 % 4;
    case 2: return -(pick / 8);
    default: return 1 + (in.byte() | ((pick & 1) << 8));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    byte_source in(data, size);
    window_system_calls.clear();  // the stand-in's record would only grow from run to run
    window_system_watch = [](const window_system_call&) {
        if (worker_threads::on_worker())
            __builtin_trap();
    };
    editor_host host(GetFilterTable());
    // Uneven: stripes of unequal heights, down to one row, some starting on the second row of
    // a pair (a frame has at least four band rows, so never more threads than rows).
    host.use_threads(3);
    host.paint = [&host](int n, editor::pixel_yc* image) { paint(n, host.geometry, image); };
    host.init();

    int w = 16, h = 8, max_w = 0, max_h = 0, frame = 0;
    uint32_t failing = 0;
    for (int step = 0; step < 48 && !in.empty(); ++step) {
        switch (in.byte() % 10) {
        case 0:
            w = dimension(in, true);
            h = dimension(in, false);
            max_w = w + static_cast<int8_t>(in.byte()) % 8;
            max_h = h + static_cast<int8_t>(in.byte()) % 4;
            break;
        case 1:
            for (int& t : host.track)
                t = in.byte() < 200 ? in.byte() % 11 : in.any_int();
            host.check[0] = in.byte() % 4 == 3 ? in.any_int() : in.byte() % 3;
            break;
        case 2:  // a step, wrapping at the ends of int as a host's counter would
            frame = in.byte() < 230 ? static_cast<int>(static_cast<uint32_t>(frame) +
                                                       static_cast<uint32_t>(static_cast<int8_t>(in.byte()) % 4))
                                    : in.any_int();
            break;
        case 3: host.frame_n = in.byte() < 230 ? in.byte() % 40 : in.any_int(); break;
        case 4: failing = static_cast<uint32_t>(in.any_int()); break;
        case 5: host.update(in.any_int()); break;
        case 6:
            host.exit();
            host.init();
            break;
        case 7: {
            const unsigned messages[] = {WM_FILTER_INIT, WM_FILTER_EXIT, WM_COMMAND, 0};
            host.active = in.byte() % 3;
            host.window_message(nullptr, messages[in.byte() % 4], static_cast<uintptr_t>(in.any_int()));
            break;
        }
        default: {
            if (max_w < 0 || max_h < 0 || static_cast<long long>(max_w) * max_h > MOST_PIXELS)
                break;
            host.geometry = {w, h, max_w, max_h};
            host.failing = failing_around(frame, failing);
            const long long pixels = static_cast<long long>(max_w) * max_h;
            std::unique_ptr<editor::pixel_yc[]> edit(new editor::pixel_yc[pixels > 0 ? pixels : 1]);
            std::memset(edit.get(), 0x5A, sizeof(editor::pixel_yc) * static_cast<size_t>(pixels > 0 ? pixels : 1));
            if (host.proc(frame, pixels > 0 ? edit.get() : nullptr) != 1)
                __builtin_trap();
        }
        }
        if (!host.faults.empty())
            __builtin_trap();
    }
    host.exit();
    return 0;
}

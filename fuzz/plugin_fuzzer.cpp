// Arbitrary host sessions, decoded from the fuzzer's bytes, through GetFilterTable: any size
// (none, one row, past the working limits, buffers smaller than the working size), any frame
// numbers, any slider and check box values, failed fetches, resets, exit and init again, the
// settings window's messages. Every host image is exactly max_w x max_h pixels, so the
// sanitizer sees any access outside it.
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/filter_table.h"
#include "host/window_system_stand_in.h"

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

struct session {
    FILTER filter{};
    EXFUNC exfunc{};
    int track[4] = {5, 5, 5, 5};
    int check[1] = {0};
    int max_w = 0, max_h = 0;
    uint32_t failing = 0;  // frames n with bit n % 32 set are not delivered
    int active = 1;
    std::unique_ptr<PIXEL_YC[]> delivered;

    static PIXEL_YC* fetch(FILTER*, void* editp, int n, void*)
    {
        auto* s = static_cast<session*>(editp);
        s->delivered.reset();
        if ((s->failing >> (static_cast<unsigned>(n) % 32)) & 1)
            return nullptr;
        const long long pixels = static_cast<long long>(s->max_w) * s->max_h;
        s->delivered.reset(new PIXEL_YC[pixels]);
        const uint32_t seed = static_cast<uint32_t>(n);
        for (long long i = 0; i < pixels; ++i) {
            const uint32_t at = static_cast<uint32_t>(i);
            s->delivered[i] = {static_cast<short>(seed * 131u + at * 7u), static_cast<short>(at * 13u - seed),
                               static_cast<short>((i & 1) ? 32767 : -32768)};
        }
        return s->delivered.get();
    }
    static BOOL is_active(FILTER* fp) { return static_cast<session*>(fp->ex_data_ptr)->active; }
    static BOOL window_update(FILTER*) { return 1; }
};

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
    FILTER_DLL* table = GetFilterTable();
    session s;
    s.filter.track = s.track;
    s.filter.check = s.check;
    s.filter.exfunc = &s.exfunc;
    s.filter.ex_data_ptr = &s;
    s.exfunc.get_ycp_filtering = session::fetch;
    s.exfunc.is_filter_active = session::is_active;
    s.exfunc.filter_window_update = session::window_update;
    table->func_init(&s.filter);

    int w = 16, h = 8, frame = 0, frame_n = 10;
    for (int step = 0; step < 48 && !in.empty(); ++step) {
        switch (in.byte() % 10) {
        case 0:
            w = dimension(in, true);
            h = dimension(in, false);
            s.max_w = w + static_cast<int8_t>(in.byte()) % 8;
            s.max_h = h + static_cast<int8_t>(in.byte()) % 4;
            break;
        case 1:
            for (int& t : s.track)
                t = in.byte() < 200 ? in.byte() % 11 : in.any_int();
            s.check[0] = in.byte() % 4 == 3 ? in.any_int() : in.byte() % 3;
            break;
        case 2:  // a step, wrapping at the ends of int as a host's counter would
            frame = in.byte() < 230 ? static_cast<int>(static_cast<uint32_t>(frame) +
                                                       static_cast<uint32_t>(static_cast<int8_t>(in.byte()) % 4))
                                    : in.any_int();
            break;
        case 3: frame_n = in.byte() < 230 ? in.byte() % 40 : in.any_int(); break;
        case 4: s.failing = static_cast<uint32_t>(in.any_int()); break;
        case 5: table->func_update(&s.filter, in.any_int()); break;
        case 6:
            table->func_exit(&s.filter);
            table->func_init(&s.filter);
            break;
        case 7: {
            const UINT messages[] = {WM_FILTER_INIT, WM_FILTER_EXIT, WM_COMMAND, 0};
            s.active = in.byte() % 3;
            table->func_WndProc(nullptr, messages[in.byte() % 4], static_cast<WPARAM>(in.any_int()), 0, nullptr,
                                &s.filter);
            break;
        }
        default: {
            if (s.max_w < 0 || s.max_h < 0 || static_cast<long long>(s.max_w) * s.max_h > MOST_PIXELS)
                break;
            const long long pixels = static_cast<long long>(s.max_w) * s.max_h;
            std::unique_ptr<PIXEL_YC[]> edit(new PIXEL_YC[pixels > 0 ? pixels : 1]);
            std::memset(edit.get(), 0x5A, sizeof(PIXEL_YC) * static_cast<size_t>(pixels > 0 ? pixels : 1));
            FILTER_PROC_INFO info{};
            info.ycp_edit = pixels > 0 ? edit.get() : nullptr;
            info.w = w;
            info.h = h;
            info.max_w = s.max_w;
            info.max_h = s.max_h;
            info.frame = frame;
            info.frame_n = frame_n;
            info.editp = &s;
            if (table->func_proc(&s.filter, &info) != 1)
                __builtin_trap();
            s.delivered.reset();
        }
        }
    }
    table->func_exit(&s.filter);
    return 0;
}

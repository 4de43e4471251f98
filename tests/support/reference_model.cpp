/*
 * Computes, one sample at a time, what the filter must put out and which frames it must ask for.
 * proc() fetches what its five slots lack of the frame and its two neighbours, split() parts each
 * fetched image into a low and a high band, and each band is averaged with the neighbours inside a
 * threshold before the two are added. `tags` says which frame a slot holds; clearing a tag leaves
 * the slot's planes in place. Sums saturate at each step, so the order of additions is part of the
 * result.
 */
#include "tests/support/reference_model.h"

#include <xmmintrin.h>

#include <algorithm>
#include <sstream>

namespace {

int16_t clamp16(long v)
{
    return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767));
}

int16_t channel(const editor::pixel_yc& p, int k)
{
    const int16_t values[3] = {p.y, p.cb, p.cr};
    return values[k];
}

void set_channel(editor::pixel_yc& p, int k, int16_t v)
{
    (k == 0 ? p.y : k == 1 ? p.cb : p.cr) = v;
}

// Image row shown in padded row p, and image column in padded column q.
int image_row_of(int p, int ah)
{
    // With ah 8, padded rows 0 to 11 show image rows 2 3, then 0 to 7, then 5 6: not a mirror, as
    // both pairs run forwards. Row 3 must exist, which the h >= 3 test in proc() ensures by making
    // ah at least 4.
    if (p == 0) return 2;
    if (p == 1) return 3;
    if (p == ah + 2) return ah - 3;
    if (p == ah + 3) return ah - 2;
    return p - 2;
}

int image_column_of(int q, int aw)
{
    // Columns do mirror: with aw 8 the padded ones show 2 1, then 0 to 7, then 6 5.
    if (q == 0) return 2;
    if (q == 1) return 1;
    if (q == aw + 2) return aw - 2;
    if (q == aw + 3) return aw - 3;
    return q - 2;
}

// Multiplies by an estimated reciprocal instead of dividing, so a result can differ slightly from
// the exact mean, even for a count of 1. The conversion rounds by the current mode, by default to
// nearest with ties to even.
int16_t mean(long sum, int count)
{
    // Four lanes at once, as the processor's reciprocal estimate is defined on them.
    const __m128 r = _mm_rcp_ps(_mm_set1_ps(static_cast<float>(count)));
    const __m128 q = _mm_mul_ps(_mm_set1_ps(static_cast<float>(sum)), r);
    return clamp16(_mm_cvtss_si32(q));
}

int16_t thresholded(int16_t c, int t, std::initializer_list<int16_t> others)
{
    // Both limits are exclusive: with c 100 and t 5, 96 to 104 count and 105 does not, and a t of
    // 0 or less admits nothing. A limit that saturates shuts out its own value: at c 32767 an
    // equal neighbour is not counted.
    const long lo = clamp16(long{c} - t), hi = clamp16(long{c} + t);
    long sum = c;
    int count = 1;
    for (int16_t v : others) {
        if (v > lo && v < hi) {
            sum = clamp16(sum + v);
            ++count;
        }
    }
    return mean(sum, count);
}

}  // namespace

void reference_model::exit()
{
    // No aligned size is -1, so the next call that fits rebuilds `zero` and starts with empty
    // slots.
    aw = ah = -1;
    tags.fill(-1);
    for (auto& s : slots)
        s.reset();
}

void reference_model::update()
{
    // The planes stay, so a neighbour that then fails to arrive is still taken from what its slot
    // held before.
    tags.fill(-1);
}

reference_model::band_planes reference_model::split(const std::vector<editor::pixel_yc>& image,
                                                    const model_call& call) const
{
    // Only whole groups of 16 samples are scaled down: max_w 5 and h 3 give 45 samples, of which
    // the first 32 are shifted and the last 13 stay raw. Rows from h on stay raw too.
    const long long convert_below = (3LL * call.max_w * call.h) / 16 * 16;
    const auto padded = [&](int p, int q, int k) -> int16_t {
        const int r = image_row_of(p, ah), x = image_column_of(q, aw);
        // The aligned size can exceed the image: w and max_w 5 give aw 8, and columns 5 to 7 read
        // as 0.
        if (r >= call.max_h || x >= call.max_w)
            return 0;
        const int16_t v = channel(image[static_cast<size_t>(r) * call.max_w + x], k);
        const long long number = 3LL * (static_cast<long long>(r) * call.max_w + x) + k;
        return number < convert_below ? static_cast<int16_t>(v >> 3) : v;
    };
    // The weights add up to 16, hence the shift by 4 below. The three rows lie two apart, r, r + 2
    // and r + 4 in padded terms, so the middle one is image row r.
    static const int WEIGHTS[3][5] = {{1, 1, 1, 1, 1}, {1, 1, 2, 1, 1}, {1, 1, 1, 1, 1}};

    band_planes b;
    b.low.resize(static_cast<size_t>(aw) * ah);
    b.high.resize(b.low.size());
    for (int r = 0; r < ah; ++r) {
        for (int x = 0; x < aw; ++x) {
            for (int k = 0; k < 3; ++k) {
                long sum = 0;
                bool first = true;
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 5; ++j) {
                        for (int repeat = 0; repeat < WEIGHTS[i][j]; ++repeat) {
                            const int16_t v = padded(r + 2 * i, x + j, k);
                            // Sixteen samples of 3000 stop at 32767 instead of reaching 48000, so
                            // low is 2047 and high takes the remaining 953.
                            sum = first ? v : clamp16(sum + v);
                            first = false;
                        }
                    }
                }
                const int16_t low = static_cast<int16_t>(sum >> 4);
                set_channel(b.low[static_cast<size_t>(r) * aw + x], k, low);
                set_channel(b.high[static_cast<size_t>(r) * aw + x], k, clamp16(long{padded(r + 2, x + 2, k)} - low));
            }
        }
    }
    return b;
}

const reference_model::band_planes& reference_model::slot(int s) const
{
    return slots[s] ? *slots[s] : zero;
}

std::vector<int> reference_model::proc(const model_call& call, std::vector<editor::pixel_yc>& edit,
                                       const model_fetch& fetch)
{
    std::vector<int> fetched;
    // Used only when the model does not run: it then blanks these rows and fetches nothing.
    const long long rows_held = std::max(0, std::min(call.h, call.max_h));
    if (!runs) {
        std::fill(edit.begin(), edit.begin() + std::max(call.max_w, 0) * rows_held, editor::pixel_yc{0, 0, 0});
        return fetched;
    }
    const bool fits = call.w >= 1 && call.w <= 65532 && call.h >= 3 && call.h <= 65534 && call.max_w >= call.w &&
                      call.max_h >= call.h;
    if (!fits) {
        tags.fill(-1);
        return fetched;
    }

    const int new_w = (call.w + 3) / 4 * 4, new_h = (call.h + 1) / 2 * 2;
    // Only the aligned size counts: going from w 5 to w 8 keeps the cached planes, as both align
    // to 8, and so does a change of max_w alone.
    if (new_w != aw || new_h != ah) {
        aw = new_w;
        ah = new_h;
        tags.fill(-1);
        for (auto& s : slots)
            s.reset();
        zero.low.assign(static_cast<size_t>(aw) * ah, editor::pixel_yc{0, 0, 0});
        zero.high = zero.low;
    }
    // The added 5 keeps negative numbers in range: -1 goes to slot 4. Frames 2 and 7 share slot 2,
    // so the tag must be compared as well.
    const auto slot_of = [](long long n) { return static_cast<int>(((n % 5) + 5) % 5); };
    for (long long n = call.frame - 1LL; n <= call.frame + 1LL; ++n) {
        if (n < 0 || n >= call.frame_n || tags[slot_of(n)] == n)
            continue;
        fetched.push_back(static_cast<int>(n));
        const auto image = fetch(static_cast<int>(n));
        if (!image) {
            // Without a tag the frame is asked for again at the next call that needs it.
            tags[slot_of(n)] = -1;
            continue;
        }
        slots[slot_of(n)] = split(*image, call);
        tags[slot_of(n)] = n;
    }

    // A current frame that was not delivered leaves the host's image as it came.
    if (call.frame < 0 || tags[slot_of(call.frame)] != call.frame)
        return fetched;

    const band_planes& cur = slot(slot_of(call.frame));
    // The neighbours' tags are not checked: one that failed to arrive gives its slot's older
    // planes, or zeros if there are none. At either end of the clip the current frame stands in
    // for the missing neighbour.
    const band_planes& prev = call.frame <= 0 ? cur : slot(slot_of(call.frame - 1LL));
    const band_planes& next = call.frame >= call.frame_n - 1LL ? cur : slot(slot_of(call.frame + 1LL));
    // Sliders are cut to 16 bits, so 40000 becomes -25536 and admits no neighbour. The luma high
    // threshold is doubled first and then cut: 40000 gives 80000 - 65536 = 14464.
    const int t_low[3] = {int16_t(call.track[0]), int16_t(call.track[2]), int16_t(call.track[2])};
    const int t_high[3] = {int16_t(uint16_t(call.track[1]) * 2u), int16_t(call.track[3]), int16_t(call.track[3])};
    const bool strong = call.check == 1;

    for (int y = 0; y < std::min(ah, call.max_h); ++y) {
        // Rows pair up as 0 with 1, 2 with 3 and so on; ah is even, so the partner exists. Only
        // the current and previous frames give their partner row, not the next one.
        const int partner = y % 2 == 0 ? y + 1 : y - 1;
        for (int x = 0; x < std::min(aw, call.max_w); ++x) {
            const size_t at = static_cast<size_t>(y) * aw + x, pat = static_cast<size_t>(partner) * aw + x;
            editor::pixel_yc& out = edit[static_cast<size_t>(y) * call.max_w + x];
            for (int k = 0; k < 3; ++k) {
                const auto ch = [k](const std::vector<editor::pixel_yc>& plane, size_t i) {
                    return channel(plane[i], k);
                };
                const int16_t low =
                    thresholded(ch(cur.low, at), t_low[k],
                                {ch(prev.low, at), ch(next.low, at), ch(cur.low, pat), ch(prev.low, pat)});
                const int16_t high =
                    strong ? thresholded(ch(cur.high, at), t_high[k],
                                         {ch(prev.high, at), ch(next.high, at), ch(cur.high, pat), ch(prev.high, pat)})
                           : thresholded(ch(cur.high, at), t_high[k], {ch(prev.high, at), ch(next.high, at)});
                set_channel(out, k, clamp16(long{low} + high));
            }
        }
    }

    auto* samples = reinterpret_cast<int16_t*>(edit.data());
    // Matches the limit in split(), so samples that were never scaled down are not scaled up. It
    // covers whole rows, including columns past aw that the loop above did not write.
    const size_t whole = 3 * static_cast<size_t>(call.max_w) * call.h / 16 * 16;
    // The product wraps instead of saturating: 5000 becomes 40000, stored as -25536.
    for (size_t i = 0; i < whole; ++i)
        samples[i] = static_cast<int16_t>(samples[i] * 8);
    return fetched;
}

std::string difference_from_model(const std::vector<int>& fetches, const std::vector<int>& expected_fetches,
                                  const std::vector<editor::pixel_yc>& edit,
                                  const std::vector<editor::pixel_yc>& expected, int max_w)
{
    std::ostringstream difference;
    if (fetches != expected_fetches) {
        difference << "fetched";
        for (int n : fetches)
            difference << " " << n;
        difference << ", expected";
        for (int n : expected_fetches)
            difference << " " << n;
        return difference.str();
    }
    // Stops at the shorter image, so a difference in length alone is not reported.
    for (size_t i = 0; i < edit.size() && i < expected.size(); ++i) {
        const editor::pixel_yc a = edit[i], e = expected[i];
        if (a.y != e.y || a.cb != e.cb || a.cr != e.cr) {
            difference << "pixel " << i % max_w << "," << i / max_w << " is " << a.y << " " << a.cb << " " << a.cr
                       << ", expected " << e.y << " " << e.cb << " " << e.cr;
            return difference.str();
        }
    }
    return {};
}

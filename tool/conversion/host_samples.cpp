/*
 * Converts frames between planes of samples and the interleaved 16-bit PIXEL_YC image, both ways.
 * Limited-range 8-bit video in 4:2:0 or 4:2:2 goes through the limited8 row kernels; other formats
 * go through sample_tables, which are filled from the formulas of sample_mapping. Both ways the
 * rows are cut into stripes that share no output row. Towards the host the cut is by luma rows,
 * since chroma is only read there; on the way back it is by chroma rows, so that a chroma sample
 * and all the luma rows it covers stay in one stripe.
 */
#include "tool/conversion/host_samples.h"

#include <algorithm>
#include <cmath>

#include "cpu/simd_level.h"
#include "tool/conversion/sample_kernels.h"

namespace {

// Division in C++ rounds towards zero, this one down: -7 by 2 gives -4, not -3. Chroma codes below
// the middle make the dividend negative.
int64_t floor_div(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Values outside 16 bits stop at the nearest end instead of wrapping to the other sign.
int16_t clamp16(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// Rounds to the nearest code, halves upwards, and holds the result within 0 and max_code.
uint16_t to_code(double code, int max_code)
{
    return static_cast<uint16_t>(std::clamp<double>(std::floor(code + 0.5), 0, max_code));
}

// Host values a code goes in below its exact place: half the step the filter keeps.
constexpr int HALF_STEP = 4;

sample_mapping linear(double units, int zero, int max_code)
{
    // The fields of the integer formula stay zero; units above zero is what tells the members of
    // sample_mapping to take the linear one.
    sample_mapping m{};
    m.units = units;
    m.zero = zero;
    m.max_code = max_code;
    return m;
}

int16_t linear_to_host(const sample_mapping& m, int code)
{
    // In full-range 8-bit luma a code is 4096 / 255 = 16.06 units: code 100 lies at 1606.27, is
    // floored to 1606 and stored as 1602.
    return clamp16(static_cast<int64_t>(std::floor((code - m.zero) * m.units)) - HALF_STEP);
}

uint16_t linear_from_host(const sample_mapping& m, int host)
{
    // The stored value lies 4 to 5 below the exact place, so adding 8 brings the middle of the
    // band from 7 below it up to itself within half a unit of that place. In full-range 8-bit luma
    // 1602 gives 1610 / 16.06 = 100.2, code 100 again.
    return to_code((host + 2 * HALF_STEP) / m.units + m.zero, m.max_code);
}

// Chosen once: the processor's vector level, capped as the plug-in's is by SORVANE_SIMD.
int vector_level()
{
    static const int level = choose_simd_level();
    return level;
}

// The editor's own 8-bit formulas, with chroma halved across, have row kernels of their own.
bool has_row_kernels(const video_format& f)
{
    return f.depth == 8 && !f.full_range && (f.chroma == chroma_layout::c420 || f.chroma == chroma_layout::c422);
}

void to_host_row(int level, PIXEL_YC* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, int width)
{
    // The AVX-512 form streams a row only from a cache line, the AVX2 form from 32 bytes: rows
    // between, and what is left of a row past the last 32 pixels, go to the AVX2 form.
    int done = 0;
    if (level >= SIMD_AVX512 && (reinterpret_cast<uintptr_t>(out) & 63) == 0)
        done = limited8_to_host_row_avx512(out, luma, cb, cr, width);
    // Each kernel returns the number of pixels it has done and the next form goes on from there.
    // That number must be even, or done / 2 would point at the wrong chroma sample.
    if (level >= SIMD_AVX2)
        done += limited8_to_host_row_avx2(out + done, luma + done, cb + done / 2, cr + done / 2, width - done);
    // Finishes what the vector forms left, which is the whole row when the level is below AVX2.
    limited8_to_host_row_scalar(out + done, luma + done, cb + done / 2, cr + done / 2, width - done);
}

void from_host_rows(int level, uint8_t* luma0, uint8_t* luma1, uint8_t* cb, uint8_t* cr, const PIXEL_YC* r0,
                    const PIXEL_YC* r1, int width)
{
    int done = level >= SIMD_AVX512 ? limited8_from_host_rows_avx512(luma0, luma1, cb, cr, r0, r1, width) : 0;
    // A null luma1 means there is no second row to write, and must stay null instead of being
    // moved along by `done`.
    if (level >= SIMD_AVX2)
        done += limited8_from_host_rows_avx2(luma0 + done, luma1 ? luma1 + done : nullptr, cb + done / 2,
                                             cr + done / 2, r0 + done, r1 + done, width - done);
    limited8_from_host_rows_scalar(luma0 + done, luma1 ? luma1 + done : nullptr, cb + done / 2, cr + done / 2,
                                   r0 + done, r1 + done, width - done);
}

void to_host_by_rows(const video_format& f, const planar_frame& frame, PIXEL_YC* image, int stride, int begin,
                     int end)
{
    const int level = vector_level();
    // In 4:2:0 luma rows 6 and 7 both read chroma row 3; in 4:2:2 each row has its own.
    const int sy = f.chroma == chroma_layout::c420 ? 1 : 0;
    const size_t cw = f.chroma_width();
    for (int y = begin; y < end; ++y) {
        const size_t chroma_row = static_cast<size_t>(y >> sy) * cw;
        // The stride counts pixels, not bytes. The row number is widened before the product so
        // that a large picture cannot overflow an int.
        to_host_row(level, image + static_cast<size_t>(y) * stride,
                    frame.plane[0].data() + static_cast<size_t>(y) * f.width, frame.plane[1].data() + chroma_row,
                    frame.plane[2].data() + chroma_row, f.width);
    }
}

// Chroma rows [begin, end) and the luma rows they cover.
void from_host_by_rows(const video_format& f, const PIXEL_YC* image, int stride, planar_frame& frame, int begin,
                       int end)
{
    const int level = vector_level();
    const int sy = f.chroma == chroma_layout::c420 ? 1 : 0;
    const size_t cw = f.chroma_width();
    for (int cy = begin; cy < end; ++cy) {
        // The rows a chroma row covers; a single row stands in for both.
        const int y0 = cy << sy, y1 = std::min(y0 + sy, f.height - 1);
        uint8_t* luma = frame.plane[0].data();
        // In 4:2:0 at height 5, chroma row 2 covers luma row 4 alone: y1 = min(5, 4) = 4 equals
        // y0, so the second luma row is null and both source rows are the same one.
        from_host_rows(level, luma + static_cast<size_t>(y0) * f.width,
                       y1 != y0 ? luma + static_cast<size_t>(y1) * f.width : nullptr,
                       frame.plane[1].data() + cy * cw, frame.plane[2].data() + cy * cw,
                       image + static_cast<size_t>(y0) * stride, image + static_cast<size_t>(y1) * stride, f.width);
    }
}

int stripe_count(const row_stripes* stripes)
{
    // Without stripes, or with a count below one, the work is still done, as one stripe.
    return stripes ? std::max(stripes->count(), 1) : 1;
}

// Calls rows(stripe, begin, end) over `total` rows cut into `count` stripes.
void in_stripes(row_stripes* stripes, int count, int total,
                const std::function<void(int stripe, int begin, int end)>& rows)
{
    if (count <= 1)
        return rows(0, 0, total);
    // Each stripe ends where the next begins: 10 rows in 4 stripes give 0-2, 2-5, 5-7 and 7-10,
    // the end left out. With more stripes than rows some ranges are empty, and the row loops then
    // do nothing.
    stripes->run(count, [&](int i) { rows(i, total * i / count, total * (i + 1) / count); });
}

void to_host_by_tables(const video_format& f, const sample_tables& t, const planar_frame& frame, PIXEL_YC* image,
                       int stride, row_stripes* stripes)
{
    const bool has_chroma = f.chroma != chroma_layout::mono;
    const size_t bytes = f.bytes_per_sample();
    const int sx = f.chroma_width() == f.width ? 0 : 1;
    const int sy = f.chroma_height() == f.height ? 0 : 1;
    const int cw = f.chroma_width();
    // One chroma row in the host's values for each stripe, looked up once and spread over the
    // pixels it covers; allocated here, where a failure can be reported.
    const size_t scratch = has_chroma ? static_cast<size_t>(cw) : 0;
    // One count both sizes the buffers and cuts the rows, so every stripe has a piece of its own
    // at scratch * stripe.
    const int count = stripe_count(stripes);
    std::vector<int16_t> cb_rows(scratch * count), cr_rows(cb_rows.size());
    in_stripes(stripes, count, f.height, [&](int stripe, int begin, int end) {
        int16_t* cb = cb_rows.data() + scratch * stripe;
        int16_t* cr = cr_rows.data() + scratch * stripe;
        // Matches no row, so each stripe looks up its first chroma row itself, even when it starts
        // on the second luma row of a pair.
        int converted_row = -1;
        for (int y = begin; y < end; ++y) {
            PIXEL_YC* row = image + static_cast<size_t>(y) * stride;
            const size_t luma_row = static_cast<size_t>(y) * f.width;
            if (has_chroma && (y >> sy) != converted_row) {
                converted_row = y >> sy;
                const size_t chroma_row = static_cast<size_t>(converted_row) * cw;
                for (int x = 0; x < cw; ++x) {
                    cb[x] = t.chroma_to_host[sample_at(frame.plane[1], chroma_row + x, bytes)];
                    cr[x] = t.chroma_to_host[sample_at(frame.plane[2], chroma_row + x, bytes)];
                }
            }
            // Chroma is repeated over the pixels it covers, not interpolated; a picture without
            // chroma gets zeros.
            for (int x = 0; x < f.width; ++x)
                row[x] = {t.luma_to_host[sample_at(frame.plane[0], luma_row + x, bytes)],
                          has_chroma ? cb[x >> sx] : int16_t{0}, has_chroma ? cr[x >> sx] : int16_t{0}};
        }
    });
}

// Chroma rows [begin, end) and the luma rows they cover.
void from_host_by_tables(const video_format& f, const sample_tables& t, const PIXEL_YC* image, int stride,
                         planar_frame& frame, int begin, int end)
{
    // The tables start at host value -32768, so host 0 is at index 32768.
    const auto back = [](const std::vector<uint16_t>& table, int host) { return table[host + 32768]; };
    const size_t bytes = f.bytes_per_sample();
    const int sx = f.chroma_width() == f.width ? 0 : 1;
    const int sy = f.chroma_height() == f.height ? 0 : 1;
    // The last chroma row may cover one luma row only: at height 5 in 4:2:0, end 3 would reach row
    // 6 and is held to 5.
    for (int y = begin << sy; y < std::min(end << sy, f.height); ++y) {
        const PIXEL_YC* row = image + static_cast<size_t>(y) * stride;
        const size_t luma_row = static_cast<size_t>(y) * f.width;
        for (int x = 0; x < f.width; ++x)
            set_sample(frame.plane[0], luma_row + x, bytes, back(t.luma_from_host, row[x].y));
    }
    if (f.chroma == chroma_layout::mono)
        return;
    for (int cy = begin; cy < end; ++cy) {
        // The pixels a chroma sample covers: one or two rows, one or two columns (fewer at an
        // odd edge). Their rounded mean is (2 * sum + n) / 2n, n being 1, 2 or 4.
        const int y0 = cy << sy, y1 = std::min(y0 + sy, f.height - 1);
        const PIXEL_YC* r0 = image + static_cast<size_t>(y0) * stride;
        const PIXEL_YC* r1 = image + static_cast<size_t>(y1) * stride;
        const size_t chroma_row = static_cast<size_t>(cy) * f.chroma_width();
        for (int cx = 0; cx < f.chroma_width(); ++cx) {
            const int x0 = cx << sx, x1 = std::min(x0 + sx, f.width - 1);
            // The shift grows by one each time the number of pixels doubles, and serves as the
            // division by 2n. For 10, 11, 11 and 11 the sum is 43, n is 4 and the shift 3: (86 +
            // 4) >> 3 = 11. A single pixel comes back unchanged.
            int cb = r0[x0].cb, cr = r0[x0].cr, shift = 1;
            if (x1 != x0) {
                cb += r0[x1].cb;
                cr += r0[x1].cr;
                ++shift;
            }
            // The second row's right-hand pixel counts only where that column exists, so the sum
            // always holds 1, 2 or 4 pixels, as the shift assumes.
            if (y1 != y0) {
                cb += r1[x0].cb + (x1 != x0 ? r1[x1].cb : 0);
                cr += r1[x0].cr + (x1 != x0 ? r1[x1].cr : 0);
                ++shift;
            }
            const int n = 1 << (shift - 1);
            set_sample(frame.plane[1], chroma_row + cx, bytes, back(t.chroma_from_host, (2 * cb + n) >> shift));
            set_sample(frame.plane[2], chroma_row + cx, bytes, back(t.chroma_from_host, (2 * cr + n) >> shift));
        }
    }
}

}  // namespace

sample_mapping luma_mapping(const video_format& f)
{
    const int extra = f.depth - 8;
    const int max_code = (1 << f.depth) - 1;
    if (f.full_range)
        return linear(4096.0 / max_code, 0, max_code);
    // At 10 bits the range is 64 to 940, 876 codes, spread over 4096 host units at about 4.68
    // each.
    if (extra > 0)
        return linear(4096.0 / (219 << extra), 16 << extra, max_code);
    return {1197, 0, 6, 299, 0, max_code};
}

sample_mapping chroma_mapping(const video_format& f)
{
    const int extra = f.depth - 8;
    const int max_code = (1 << f.depth) - 1;
    const int mid = 128 << extra;
    // The middle code is the zero point of chroma, so codes below it become negative host values.
    if (f.full_range)
        return linear(4096.0 / max_code, mid, max_code);
    if (extra > 0)
        return linear(4096.0 / (224 << extra), mid, max_code);
    return {4681, 164, 8, 0, mid, max_code};
}

int16_t sample_mapping::to_host_luma(int code) const
{
    if (units > 0)
        return linear_to_host(*this, code);
    // For limited 8-bit, code 16 gives 19152 / 64 = 299 after flooring, less 299 is 0; code 235
    // gives 4395 - 299 = 4096.
    return clamp16(floor_div(code * scale + round, int64_t{1} << shift) - offset);
}

int16_t sample_mapping::to_host_chroma(int code) const
{
    if (units > 0)
        return linear_to_host(*this, code);
    // For limited 8-bit, code 240 gives (112 * 4681 + 164) / 256 = 2048 after flooring, and code
    // 16 gives -2047.3, floored to -2048. Rounding towards zero would make the two ends uneven.
    return clamp16(floor_div((code - mid) * scale + round, int64_t{1} << shift));
}

// Host values within 7 below the forward value come back to the same code: 3.5 centres that
// band before the division.
uint16_t sample_mapping::from_host_luma(int host) const
{
    if (units > 0)
        return linear_from_host(*this, host);
    // Undoes the forward steps in reverse order. Host 4096 gives 4398.5 * 64 / 1197 = 235.2, and
    // 4089, seven lower, gives 234.8: both are code 235.
    return to_code(((host + offset + 3.5) * static_cast<double>(int64_t{1} << shift) - round) / scale, max_code);
}

uint16_t sample_mapping::from_host_chroma(int host) const
{
    if (units > 0)
        return linear_from_host(*this, host);
    // The rounding term comes off before the division and the middle code is added after it: host
    // -2048 gives -111.8 + 128 = 16.2, code 16.
    return to_code(((host + 3.5) * static_cast<double>(int64_t{1} << shift) - round) / scale + mid, max_code);
}

sample_tables::sample_tables(const video_format& f)
{
    const sample_mapping luma = luma_mapping(f), chroma = chroma_mapping(f);
    // Indexed by the code itself. Both mappings take max_code from the same depth, so one loop
    // fills both tables.
    for (int code = 0; code <= luma.max_code; ++code) {
        luma_to_host.push_back(luma.to_host_luma(code));
        chroma_to_host.push_back(chroma.to_host_chroma(code));
    }
    // Covers every 16-bit host value, 65536 entries, so no lookup needs a range test. The counter
    // is an int because an int16_t could not pass 32767 to end the loop.
    for (int host = -32768; host <= 32767; ++host) {
        luma_from_host.push_back(luma.from_host_luma(host));
        chroma_from_host.push_back(chroma.from_host_chroma(host));
    }
}

void to_host_image(const video_format& f, const sample_tables& t, const planar_frame& frame, PIXEL_YC* image,
                   int stride, row_stripes* stripes)
{
    if (!has_row_kernels(f))
        return to_host_by_tables(f, t, frame, image, stride, stripes);
    // The kernels do not use the tables. A cut may fall between two luma rows that share a chroma
    // row, which does no harm as both stripes only read it.
    in_stripes(stripes, stripe_count(stripes), f.height,
               [&](int, int begin, int end) { to_host_by_rows(f, frame, image, stride, begin, end); });
}

void from_host_image(const video_format& f, const sample_tables& t, const PIXEL_YC* image, int stride,
                     planar_frame& frame, row_stripes* stripes)
{
    // Done before the stripes start, as they all write into the planes of this one frame.
    size_frame(f, frame);
    // By chroma rows, each with the luma rows it covers.
    in_stripes(stripes, stripe_count(stripes), f.chroma_height(), [&](int, int begin, int end) {
        if (has_row_kernels(f))
            from_host_by_rows(f, image, stride, frame, begin, end);
        else
            from_host_by_tables(f, t, image, stride, frame, begin, end);
    });
}

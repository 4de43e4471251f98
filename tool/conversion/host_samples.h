// Between the file's samples and the host's: PIXEL_YC with y 0..4096 for black..white and
// cb, cr -2048..2048, one of each per pixel.
#ifndef SORVANE_TOOL_HOST_SAMPLES_H
#define SORVANE_TOOL_HOST_SAMPLES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "host/interface/filter.h"
#include "tool/frames/video_format.h"

// For 8-bit limited range, the editor's own integer conversion:
// host = floor((code * scale + round) / 2^shift) - offset for luma, and
// floor(((code - mid) * scale + round) / 2^shift) for chroma.
// For every other format a linear one that keeps black black: the filter clears each host
// value's lowest three bits, so codes go in half a step (4) low, host = floor((code - zero) *
// units) - 4, and come back from the middle of the step, code = round((host + 8) / units + zero).
// A round trip at zero strength then lands within half a step (4 host units) of the code.
struct sample_mapping {
    int64_t scale, round;
    int shift;
    int64_t offset;  // luma only
    int64_t mid;     // chroma only
    int max_code;
    double units = 0;  // host units per code; 0: the editor's integer form above
    int zero = 0;      // the code of host value 0: black, or neutral chroma

    int16_t to_host_luma(int code) const;
    int16_t to_host_chroma(int code) const;
    // The way back lands on the code a host value came from even when the filter has cleared
    // its lowest three bits, as it does at zero strength.
    uint16_t from_host_luma(int host) const;
    uint16_t from_host_chroma(int host) const;
};

// For 8-bit limited range these are the host's own conversions.
sample_mapping luma_mapping(const video_format& f);
sample_mapping chroma_mapping(const video_format& f);

// Both mappings of a format, as tables: every code to its host value and every host value
// back to its code.
struct sample_tables {
    explicit sample_tables(const video_format& f);
    std::vector<int16_t> luma_to_host, chroma_to_host;      // indexed by code
    std::vector<uint16_t> luma_from_host, chroma_from_host;  // indexed by host value + 32768
};

// Where a frame's conversion runs when it is cut into stripes of rows. Each row is converted
// alone, so the samples are the same for any count.
class row_stripes {
public:
    // How many stripes to cut a frame into.
    virtual int count() const = 0;
    // Calls part(i) once for every i below `stripes`, on whatever threads it has, and returns
    // when every call has.
    virtual void run(int stripes, const std::function<void(int stripe)>& part) = 0;

protected:
    ~row_stripes() = default;
};

// A whole frame, chroma repeated over the pixels it covers; rows `stride` pixels apart. Without
// stripes, on the calling thread alone.
void to_host_image(const video_format& f, const sample_tables& t, const planar_frame& frame, PIXEL_YC* image,
                   int stride, row_stripes* stripes = nullptr);
// Chroma is the rounded mean of the host values of the pixels it covers.
void from_host_image(const video_format& f, const sample_tables& t, const PIXEL_YC* image, int stride,
                     planar_frame& frame, row_stripes* stripes = nullptr);

#endif

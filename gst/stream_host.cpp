// The module each element loads a copy of: the command's host and conversions, driving the
// plug-in linked into the same copy through GetFilterTable.
#include "gst/stream_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/conversion/host_samples.h"
#include "tool/frames/cache_aligned.h"
#include "tool/host/declared_settings.h"
#include "tool/host/filter_host.h"
#include "tool/host/thread_pool.h"

using host_image = std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>;

// A frame is converted to and from the editor's samples in bands of rows: where nothing runs
// beside the conversion (the clip's last frame, the frame before for a new host), one band to
// each thread of a pool of the copy's own; each chroma row converts with the luma rows it covers
// and nothing else, so bands of whole row pairs give the frame's own conversion.
struct row_band {
    int y0;               // even
    video_format format;  // the frame's, `format.height` rows of it
};

std::vector<row_band> bands_of(const video_format& f, int threads)
{
    const int count = std::max(1, std::min(threads, f.height / 2));
    const int rows = (f.height + count - 1) / count;
    const int even_rows = rows + (rows & 1);
    std::vector<row_band> bands;
    for (int y0 = 0; y0 < f.height; y0 += even_rows) {
        row_band b{y0, f};
        b.format.height = std::min(even_rows, f.height - y0);
        bands.push_back(b);
    }
    return bands;
}

// A band's frames, one per band.
using banded_frame = std::vector<planar_frame>;

struct stream_host {
    stream_host(const video_format& f, const filter_settings& s, int thread_count)
        : format(f), tables(f), geometry(f.width, f.height), settings(s), threads(thread_count),
          converters(threads > 0 ? threads : processor_count()), bands(bands_of(f, converters.size())),
          arriving_image(geometry.pixels()), held_image(geometry.pixels()), filtering_image(geometry.pixels()),
          filtered_image(geometry.pixels()), prev_image(geometry.pixels())
    {
        for (banded_frame* frame : {&arriving, &held_input, &filtering_input, &prev_input, &output})
            for (const row_band& b : bands)
                frame->push_back(blank_frame(b.format));
        make_host();
    }

    void make_host()
    {
        host.reset();  // one host of this copy's plug-in at a time
        host.emplace(settings, geometry, threads > 0 ? threads : processor_count());
        fresh_host = true;
    }

    // Calls work(band) for every band, the bands shared out among the converters' threads.
    template <class Work>
    void for_each_band(Work work)
    {
        const auto each = [](int id, int count, void* self, void* w) {
            const auto& h = *static_cast<const stream_host*>(self);
            for (size_t b = static_cast<size_t>(id); b < h.bands.size(); b += static_cast<size_t>(count))
                (*static_cast<Work*>(w))(b);
        };
        if (!converters.run(each, this, &work))
            for (size_t b = 0; b < bands.size(); ++b)
                work(b);
    }

    // Row `y` of plane `p` of the band that starts at luma row y0, in the whole frame's plane.
    size_t plane_row(int p, int y0, int y) const
    {
        return static_cast<size_t>(p > 0 && format.chroma == chroma_layout::c420 ? y0 / 2 + y : y0 + y);
    }

    void to_host(const banded_frame& frame, host_image& image)
    {
        for_each_band([&](size_t b) {
            to_host_image(bands[b].format, tables, frame[b],
                          image.data() + static_cast<size_t>(bands[b].y0) * geometry.max_w, geometry.max_w);
        });
        extend_beyond_frame(geometry, image.data());
    }

    // On the calling thread, band after band: the filter has the pool's processors meanwhile.
    void take_input(const stream_planes& in, banded_frame& frame, host_image& image)
    {
        for (size_t b = 0; b < bands.size(); ++b) {
            const row_band& band = bands[b];
            for (int p = 0; p < format.planes(); ++p) {
                const size_t row = static_cast<size_t>(format.plane_width(p)) * format.bytes_per_sample();
                for (int y = 0; y < band.format.plane_height(p); ++y)
                    std::memcpy(frame[b].plane[p].data() + y * row,
                                in.data[p] + plane_row(p, band.y0, y) * static_cast<size_t>(in.stride[p]), row);
            }
            to_host_image(band.format, tables, frame[b], image.data() + static_cast<size_t>(band.y0) * geometry.max_w,
                          geometry.max_w);
        }
        extend_beyond_frame(geometry, image.data());
    }

    // The held frame becomes the one to filter, the frame taken the held one; the frame before
    // the one to filter is kept for a new host.
    void advance_frames()
    {
        std::swap(filtering_image, held_image);
        std::swap(held_image, arriving_image);
        std::swap(prev_input, filtering_input);
        std::swap(filtering_input, held_input);
        std::swap(held_input, arriving);
        if (holding)
            filtering_index = index++;
        holding = true;
    }

    void give_output(const host_image& image, const stream_planes& out, bool on_the_converters)
    {
        const auto band_out = [&](size_t b) {
            const row_band& band = bands[b];
            from_host_image(band.format, tables, image.data() + static_cast<size_t>(band.y0) * geometry.max_w,
                            geometry.max_w, output[b]);
            for (int p = 0; p < format.planes(); ++p) {
                const size_t row = static_cast<size_t>(format.plane_width(p)) * format.bytes_per_sample();
                for (int y = 0; y < band.format.plane_height(p); ++y)
                    std::memcpy(out.data[p] + plane_row(p, band.y0, y) * static_cast<size_t>(out.stride[p]),
                                output[b].plane[p].data() + y * row, row);
            }
        };
        if (on_the_converters)
            for_each_band(band_out);
        else
            for (size_t b = 0; b < bands.size(); ++b)
                band_out(b);
    }

    // The frame to filter, filtered in place with `next` (null: the clip's last).
    void filter_advanced(const PIXEL_YC* next)
    {
        if (!host)
            throw std::runtime_error("the filter's host could not be made again");
        // A host made within the clip has an empty cache: it is given the frame before, as the
        // editor gives it after a slider moves.
        const PIXEL_YC* prev = nullptr;
        if (fresh_host && filtering_index > 0) {
            to_host(prev_input, prev_image);
            prev = prev_image.data();
        }
        host->filter(filtering_index, prev, filtering_image.data(), next);
        fresh_host = false;
    }

    const video_format format;
    const sample_tables tables;
    const host_geometry geometry;
    filter_settings settings;
    int threads;
    thread_pool converters;
    const std::vector<row_band> bands;
    std::optional<filter_host> host;
    bool fresh_host = true;
    bool holding = false;
    long long index = 0;            // the held frame's number in its clip
    long long filtering_index = 0;  // the number of the frame to filter
    // The frame taken, the held one, the one to filter and the one filtered before it; the frame
    // before the one to filter, converted again for a new host.
    host_image arriving_image, held_image, filtering_image, filtered_image, prev_image;
    // The inputs of the frame taken, the held one, the one to filter and the one before it, as
    // the conversions take them.
    banded_frame arriving, held_input, filtering_input, prev_input, output;
};

namespace {

template <class Work>
bool guarded(char* error, size_t error_size, Work work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        std::snprintf(error, error_size, "%s", e.what());
    } catch (...) {
        std::snprintf(error, error_size, "an unknown failure in the filter's host");
    }
    return false;
}

filter_settings settings_from(const int* values)
{
    filter_settings s;
    const size_t sliders = declared_sliders().size();
    s.track.assign(values, values + sliders);
    s.check = values[sliders];
    return s;
}

video_format format_from(const stream_format& f)
{
    video_format v;
    v.width = f.width;
    v.height = f.height;
    v.chroma = f.chroma == STREAM_420   ? chroma_layout::c420
               : f.chroma == STREAM_422 ? chroma_layout::c422
               : f.chroma == STREAM_444 ? chroma_layout::c444
                                        : chroma_layout::mono;
    v.depth = f.depth;
    v.full_range = f.full_range;
    return v;
}

// The declared settings, kept as the strings the table's pointers point into.
struct settings_table {
    std::vector<declared_setting> declared;
    std::vector<stream_setting> settings;
    settings_table() : declared(declared_sliders())
    {
        declared.push_back(declared_check());
        for (const declared_setting& d : declared)
            settings.push_back({d.key.c_str(), d.meaning.c_str(), d.name.c_str(), d.start, d.end, d.default_value});
    }
};

stream_host* open_host(const stream_format* format, const int* values, int threads, char* error, size_t error_size)
{
    stream_host* host = nullptr;
    guarded(error, error_size, [&] { host = new stream_host(format_from(*format), settings_from(values), threads); });
    return host;
}

void close_host(stream_host* host)
{
    delete host;
}

bool take(stream_host* h, const stream_planes* in, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] { h->take_input(*in, h->arriving, h->arriving_image); });
}

void advance(stream_host* h, bool* to_filter)
{
    *to_filter = h->holding;
    h->advance_frames();
}

bool filter(stream_host* h, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] { h->filter_advanced(h->held_image.data()); });
}

void pass_filtered(stream_host* h)
{
    std::swap(h->filtered_image, h->filtering_image);
}

bool convert_filtered(stream_host* h, const stream_planes* out, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] { h->give_output(h->filtered_image, *out, false); });
}

bool finish(stream_host* h, const stream_planes* held_out, bool* written, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] {
        *written = h->holding;
        if (h->holding) {
            h->advance_frames();
            h->filter_advanced(nullptr);
            h->give_output(h->filtering_image, *held_out, true);
        }
        h->holding = false;
    });
}

bool restart(stream_host* h, char* error, size_t error_size)
{
    h->holding = false;
    h->index = 0;
    return guarded(error, error_size, [&] { h->make_host(); });
}

bool change_settings(stream_host* h, const int* values, int threads, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] {
        h->settings = settings_from(values);
        h->threads = threads;
        h->make_host();
    });
}

}  // namespace

const stream_host_api* sorvane_stream_host(void)
{
    static const settings_table table;
    static const stream_host_api api = {
        static_cast<int>(table.settings.size()),
        table.settings.data(),
        open_host,
        close_host,
        take,
        advance,
        filter,
        pass_filtered,
        convert_filtered,
        finish,
        restart,
        change_settings,
    };
    return &api;
}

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

#include "tool/conversion/cache_aligned.h"
#include "tool/conversion/host_samples.h"
#include "tool/host/declared_settings.h"
#include "tool/host/filter_host.h"
#include "tool/host/thread_pool.h"

using host_image = std::vector<PIXEL_YC, cache_aligned<PIXEL_YC>>;

struct stream_host {
    stream_host(const video_format& f, const filter_settings& s, int thread_count)
        : format(f), tables(f), geometry(f.width, f.height), settings(s), threads(thread_count),
          held_image(geometry.pixels()), next_image(geometry.pixels()), prev_image(geometry.pixels())
    {
        size_frame(format, arriving);
        size_frame(format, held_input);
        size_frame(format, prev_input);
        size_frame(format, output);
        make_host();
    }

    void make_host()
    {
        host.reset();  // one host of this copy's plug-in at a time
        host.emplace(settings, geometry, threads > 0 ? threads : processor_count());
        fresh_host = true;
    }

    // The held frame, filtered with `next` (null: the clip's last), into `out`.
    void filter_held(const PIXEL_YC* next, const stream_planes& out)
    {
        // A host made within the clip has an empty cache: it is given the frame before, as the
        // editor gives it after a slider moves.
        if (!host)
            throw std::runtime_error("the filter's host could not be made again");
        const PIXEL_YC* prev = nullptr;
        if (fresh_host && index > 0) {
            to_host_image(format, tables, prev_input, prev_image.data(), geometry.max_w);
            extend_beyond_frame(geometry, prev_image.data());
            prev = prev_image.data();
        }
        host->filter(index, prev, held_image.data(), next);
        fresh_host = false;
        from_host_image(format, tables, held_image.data(), geometry.max_w, output);
        copy_planes(output, out);
    }

    void copy_planes(const stream_planes& from, planar_frame& to) const
    {
        for (int p = 0; p < format.planes(); ++p) {
            const size_t row = static_cast<size_t>(format.plane_width(p)) * format.bytes_per_sample();
            for (int y = 0; y < format.plane_height(p); ++y)
                std::memcpy(to.plane[p].data() + y * row, from.data[p] + static_cast<size_t>(y) * from.stride[p], row);
        }
    }

    void copy_planes(const planar_frame& from, const stream_planes& to) const
    {
        for (int p = 0; p < format.planes(); ++p) {
            const size_t row = static_cast<size_t>(format.plane_width(p)) * format.bytes_per_sample();
            for (int y = 0; y < format.plane_height(p); ++y)
                std::memcpy(to.data[p] + static_cast<size_t>(y) * to.stride[p], from.plane[p].data() + y * row, row);
        }
    }

    const video_format format;
    const sample_tables tables;
    const host_geometry geometry;
    filter_settings settings;
    int threads;
    std::optional<filter_host> host;
    bool fresh_host = true;
    bool holding = false;
    long long index = 0;  // the held frame's number in its clip
    host_image held_image, next_image, prev_image;
    // The inputs of the held frame and the one before it, as the conversions take them.
    planar_frame arriving, held_input, prev_input, output;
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
            settings.push_back({d.option.c_str(), d.meaning.c_str(), d.name.c_str(), d.start, d.end, d.default_value});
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

bool push(stream_host* h, const stream_planes* in, const stream_planes* held_out, bool* written, char* error,
          size_t error_size)
{
    return guarded(error, error_size, [&] {
        h->copy_planes(*in, h->arriving);
        to_host_image(h->format, h->tables, h->arriving, h->next_image.data(), h->geometry.max_w);
        extend_beyond_frame(h->geometry, h->next_image.data());
        *written = h->holding;
        if (h->holding) {
            h->filter_held(h->next_image.data(), *held_out);
            ++h->index;
        }
        std::swap(h->prev_input, h->held_input);
        std::swap(h->held_input, h->arriving);
        std::swap(h->held_image, h->next_image);
        h->holding = true;
    });
}

bool finish(stream_host* h, const stream_planes* held_out, bool* written, char* error, size_t error_size)
{
    return guarded(error, error_size, [&] {
        *written = h->holding;
        if (h->holding)
            h->filter_held(nullptr, *held_out);
        h->holding = false;
    });
}

bool holds_frame(const stream_host* h)
{
    return h->holding;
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
        push,
        finish,
        holds_frame,
        restart,
        change_settings,
    };
    return &api;
}

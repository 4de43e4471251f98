// What a sorvane element asks of its own copy of the host and the plug-in. The plug-in keeps its
// state in the process's globals, as the editor's plug-ins do, and so does the command's host
// around it; so both are built into one module, and each element loads a copy of it, which
// shares nothing with another element's. Only plain types cross between the two.
#ifndef SORVANE_GST_STREAM_HOST_H
#define SORVANE_GST_STREAM_HOST_H

#include <cstddef>
#include <cstdint>

extern "C" {

// One frame's planes, luma then cb and cr (only luma for grey), `stride` bytes a row.
struct stream_planes {
    uint8_t* data[3];
    int stride[3];
};

enum stream_chroma { STREAM_420, STREAM_422, STREAM_444, STREAM_MONO };

struct stream_format {
    int width, height;
    stream_chroma chroma;
    int depth;  // 8 to 16; above 8 a 16-bit little-endian word a sample
    bool full_range;
};

// A setting as the plug-in's registration table declares it: the sliders, then the check box.
struct stream_setting {
    const char* key;      // our word for it, luma-low
    const char* meaning;  // what it does
    const char* name;     // the editor's name, as UTF-8
    int start, end, default_value;
};

struct stream_host;

// Every function that can fail returns false and writes one line into `error`.
struct stream_host_api {
    int setting_count;
    const stream_setting* settings;
    // `values`: one per setting. The host is made here, so the plug-in's func_init runs here.
    stream_host* (*open)(const stream_format* format, const int* values, int threads, char* error, size_t error_size);
    void (*close)(stream_host* host);
    // Converts the next frame of the clip to the editor's samples, on the calling thread alone:
    // it touches nothing that filter or convert_filtered use, so that the conversion overlaps the
    // filter of the frame before, as the command's reader converts beside its filter.
    bool (*take)(stream_host* host, const stream_planes* in, char* error, size_t error_size);
    // The frame taken becomes the one held; the one held before, if any, becomes the one to
    // filter (*to_filter is set), its next the frame taken. Once filter has returned.
    void (*advance)(stream_host* host, bool* to_filter);
    // Filters the frame advance named, on one thread, while another takes the next frame.
    bool (*filter)(stream_host* host, char* error, size_t error_size);
    // The frame filtered last becomes the one convert_filtered converts; once the one before
    // has been converted.
    void (*pass_filtered)(stream_host* host);
    // The frame passed last into `out`, on one thread, while another filters the next.
    bool (*convert_filtered)(stream_host* host, const stream_planes* out, char* error, size_t error_size);
    // Filters the held frame, if any, as the last of its clip, and converts it into `held_out`;
    // once filter and convert_filtered have returned.
    bool (*finish)(stream_host* host, const stream_planes* held_out, bool* written, char* error, size_t error_size);
    // A new clip: the held frame forgotten, the numbering from 0 and a new host, whose cache is
    // empty (the plug-in's func_exit and func_init run here).
    bool (*restart)(stream_host* host, char* error, size_t error_size);
    // New settings or threads from the next frame filtered, as a slider moved in the editor:
    // a new host, its cache empty, the clip and its numbering going on.
    bool (*change_settings)(stream_host* host, const int* values, int threads, char* error, size_t error_size);
};

__attribute__((visibility("default"))) const stream_host_api* sorvane_stream_host(void);
}

#endif

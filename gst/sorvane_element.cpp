// The sorvane element: a video filter that holds one frame, since the plug-in filters frame f
// only once f + 1 has come. GstBaseTransform, through GstVideoFilter, keeps negotiation,
// allocation and the caps' other fields; its split of a buffer's arrival (submit_input_buffer)
// from the output made for it lets the element hold a frame without a pad function of its own.
// The streaming thread converts each arriving frame in while a thread of the element's own
// filters the frame before and another converts the one before that back and pushes it on
// (frame_stage), as the command's reader, filter and writer run side by side; the events that
// end a clip are met in sink_event.
#include <gst/gst.h>
#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gst/module_copy.h"
#include "host/interface/frame_limits.h"

namespace {

// Planar formats only, in the machine's order: the command's conversions take them as they are.
#define SORVANE_FORMATS                                                                                                \
    "{ I420, YV12, Y42B, Y444, GRAY8, I420_10LE, I422_10LE, Y444_10LE, I420_12LE, I422_12LE, Y444_12LE, "              \
    "Y444_16LE, GRAY16_LE }"
std::string caps_text()
{
    return "video/x-raw, format = (string) " SORVANE_FORMATS ", width = (int) [ 1, " + std::to_string(MAX_FRAME_W) +
           " ], height = (int) [ " + std::to_string(MIN_FRAME_H) + ", " + std::to_string(MAX_FRAME_H) +
           " ], framerate = (fraction) [ 0/1, MAX ]";
}

bool stream_format_of(const GstVideoInfo& info, stream_format& f)
{
    f.width = GST_VIDEO_INFO_WIDTH(&info);
    f.height = GST_VIDEO_INFO_HEIGHT(&info);
    f.depth = GST_VIDEO_INFO_COMP_DEPTH(&info, 0);
    f.full_range = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255;
    switch (GST_VIDEO_INFO_FORMAT(&info)) {
    case GST_VIDEO_FORMAT_I420:
    case GST_VIDEO_FORMAT_YV12:
    case GST_VIDEO_FORMAT_I420_10LE:
    case GST_VIDEO_FORMAT_I420_12LE: f.chroma = STREAM_420; return true;
    case GST_VIDEO_FORMAT_Y42B:
    case GST_VIDEO_FORMAT_I422_10LE:
    case GST_VIDEO_FORMAT_I422_12LE: f.chroma = STREAM_422; return true;
    case GST_VIDEO_FORMAT_Y444:
    case GST_VIDEO_FORMAT_Y444_10LE:
    case GST_VIDEO_FORMAT_Y444_12LE:
    case GST_VIDEO_FORMAT_Y444_16LE: f.chroma = STREAM_444; return true;
    case GST_VIDEO_FORMAT_GRAY8:
    case GST_VIDEO_FORMAT_GRAY16_LE: f.chroma = STREAM_MONO; return true;
    default: return false;
    }
}

// The settings the plug-in's table declares, read once from a copy of the module: the
// element's properties are made from them.
struct declared_property {
    std::string name, nick, blurb;
    int start, end, default_value;
};
std::vector<declared_property> declared_properties;
constexpr guint PROP_FIRST_SETTING = 1;

}  // namespace

struct GstSorvane;

// A thread of the element's own that does one step to one frame at a time: filtering it, or
// converting it back and pushing it on. Whoever hands it the next frame waits for it first, and
// the streaming thread waits for both before any event it passes on, so buffers and events keep
// their order.
class frame_stage {
public:
    // The step, given the frame's output buffer to pass on or unref: the push's result or the
    // failure's.
    using step = GstFlowReturn (*)(GstSorvane* element, GstBuffer* out);
    void start(GstSorvane* element, step frame_step);
    void stop();
    // Waits until the frame handed over last is done: the step's result (an error is kept until
    // reset, as a pad's is).
    GstFlowReturn wait();
    GstFlowReturn last_result();
    void reset_result();
    void hand_over(GstBuffer* out);

private:
    void run();
    GstSorvane* self = nullptr;
    step work = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    GstBuffer* job = nullptr;  // under mutex, and what follows
    bool quitting = false;
    GstFlowReturn result = GST_FLOW_OK;
};

// What the element holds while it runs, touched by the streaming thread (and the frames handed
// to the stages by it), but for the settings (under the object lock).
struct element_state {
    std::unique_ptr<module_copy> copy;
    stream_host* host = nullptr;
    GstBuffer* held_out = nullptr;  // the held frame's output buffer, its metadata already the input's
    frame_stage filterer, writer;
    // Under the object lock.
    std::vector<int> values;
    guint threads = 0;
    bool settings_changed = false;
};

struct GstSorvane {
    GstVideoFilter parent;
    element_state* state;
};
struct GstSorvaneClass {
    GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(GstSorvane, gst_sorvane, GST_TYPE_VIDEO_FILTER)

namespace {

constexpr size_t ERROR_SIZE = 512;

guint prop_threads()
{
    return PROP_FIRST_SETTING + static_cast<guint>(declared_properties.size());
}

GstSorvane* sorvane_of(GstBaseTransform* trans)
{
    return reinterpret_cast<GstSorvane*>(trans);
}

void close_host(element_state& s)
{
    if (s.host) {
        std::lock_guard lock(module_copy::host_changes());
        s.copy->api().close(s.host);
        s.host = nullptr;
    }
    gst_clear_buffer(&s.held_out);
}

void planes_of(GstVideoFrame& frame, stream_planes& planes)
{
    for (guint c = 0; c < 3; ++c) {
        const bool present = c < GST_VIDEO_FRAME_N_COMPONENTS(&frame);
        planes.data[c] = present ? static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, c)) : nullptr;
        planes.stride[c] = present ? GST_VIDEO_FRAME_COMP_STRIDE(&frame, c) : 0;
    }
}

}  // namespace

void frame_stage::start(GstSorvane* element, step frame_step)
{
    self = element;
    work = frame_step;
    quitting = false;
    result = GST_FLOW_OK;
    thread = std::thread([this] { run(); });
}

void frame_stage::stop()
{
    if (!thread.joinable())
        return;
    {
        std::lock_guard lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    thread.join();
}

GstFlowReturn frame_stage::wait()
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return job == nullptr; });
    return result;
}

GstFlowReturn frame_stage::last_result()
{
    std::lock_guard lock(mutex);
    return result;
}

void frame_stage::reset_result()
{
    std::lock_guard lock(mutex);
    result = GST_FLOW_OK;
}

void frame_stage::hand_over(GstBuffer* out)
{
    {
        std::lock_guard lock(mutex);
        job = out;
    }
    changed.notify_all();
}

void frame_stage::run()
{
    for (;;) {
        GstBuffer* out;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return job != nullptr || quitting; });
            if (!job)
                return;
            out = job;
        }
        const GstFlowReturn done = work(self, out);
        {
            std::lock_guard lock(mutex);
            job = nullptr;
            if (result == GST_FLOW_OK)
                result = done;
        }
        changed.notify_all();
    }
}

namespace {

GstFlowReturn write_filtered(GstSorvane* self, GstBuffer* out)
{
    element_state& s = *self->state;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &GST_VIDEO_FILTER(self)->out_info, out, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot write a frame's output buffer"), (nullptr));
        gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    stream_planes planes;
    planes_of(frame, planes);
    char error[ERROR_SIZE];
    const bool converted = s.copy->api().convert_filtered(s.host, &planes, error, sizeof error);
    gst_video_frame_unmap(&frame);
    if (!converted) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
        gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    return gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(GST_BASE_TRANSFORM(self)), out);
}

GstFlowReturn filter_and_pass_on(GstSorvane* self, GstBuffer* out)
{
    element_state& s = *self->state;
    char error[ERROR_SIZE];
    if (!s.copy->api().filter(s.host, error, sizeof error)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
        gst_buffer_unref(out);
        return GST_FLOW_ERROR;
    }
    // The frame filtered before this one is converted and pushed by now: its image is free.
    if (const GstFlowReturn written = s.writer.wait(); written != GST_FLOW_OK) {
        gst_buffer_unref(out);
        return written;
    }
    s.copy->api().pass_filtered(s.host);
    s.writer.hand_over(out);
    return GST_FLOW_OK;
}

// Waits for the frames on their way: the first failure among them.
GstFlowReturn wait_for_stages(element_state& s)
{
    const GstFlowReturn filtered = s.filterer.wait();
    const GstFlowReturn written = s.writer.wait();
    return filtered != GST_FLOW_OK ? filtered : written;
}

// The held frame, filtered as the last of its clip, pushed on; then a new clip.
GstFlowReturn push_held(GstSorvane* self)
{
    element_state& s = *self->state;
    GstBaseTransform* trans = GST_BASE_TRANSFORM(self);
    const GstFlowReturn written_before = wait_for_stages(s);
    if (written_before != GST_FLOW_OK)
        return written_before;
    if (!s.host || !s.held_out)
        return GST_FLOW_OK;
    char error[ERROR_SIZE];
    GstVideoFrame out;
    if (!gst_video_frame_map(&out, &GST_VIDEO_FILTER(self)->out_info, s.held_out, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("cannot write the held frame's output buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    stream_planes planes;
    planes_of(out, planes);
    bool written = false;
    const bool filtered = s.copy->api().finish(s.host, &planes, &written, error, sizeof error);
    gst_video_frame_unmap(&out);
    bool restarted;
    {
        std::lock_guard lock(module_copy::host_changes());
        restarted = filtered && s.copy->api().restart(s.host, error, sizeof error);
    }
    GstBuffer* buffer = s.held_out;
    s.held_out = nullptr;
    if (!restarted) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
        return GST_FLOW_ERROR;
    }
    return gst_pad_push(GST_BASE_TRANSFORM_SRC_PAD(trans), buffer);
}

// A flush: the held frame dropped, a new clip.
bool drop_held(GstSorvane* self)
{
    element_state& s = *self->state;
    wait_for_stages(s);
    s.filterer.reset_result();
    s.writer.reset_result();
    gst_clear_buffer(&s.held_out);
    if (!s.host)
        return true;
    char error[ERROR_SIZE];
    std::lock_guard lock(module_copy::host_changes());
    if (s.copy->api().restart(s.host, error, sizeof error))
        return true;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
    return false;
}

void sorvane_set_property(GObject* object, guint id, const GValue* value, GParamSpec* param)
{
    auto* self = reinterpret_cast<GstSorvane*>(object);
    element_state& s = *self->state;
    GST_OBJECT_LOCK(self);
    if (id == prop_threads()) {
        s.threads = g_value_get_uint(value);
        s.settings_changed = true;
    } else if (id >= PROP_FIRST_SETTING && id < prop_threads()) {
        const size_t i = id - PROP_FIRST_SETTING;
        s.values[i] = G_VALUE_HOLDS_BOOLEAN(value) ? g_value_get_boolean(value) : g_value_get_int(value);
        s.settings_changed = true;
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
    GST_OBJECT_UNLOCK(self);
}

void sorvane_get_property(GObject* object, guint id, GValue* value, GParamSpec* param)
{
    auto* self = reinterpret_cast<GstSorvane*>(object);
    element_state& s = *self->state;
    GST_OBJECT_LOCK(self);
    if (id == prop_threads()) {
        g_value_set_uint(value, s.threads);
    } else if (id >= PROP_FIRST_SETTING && id < prop_threads()) {
        const int v = s.values[id - PROP_FIRST_SETTING];
        if (G_VALUE_HOLDS_BOOLEAN(value))
            g_value_set_boolean(value, v != 0);
        else
            g_value_set_int(value, v);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
    }
    GST_OBJECT_UNLOCK(self);
}

void sorvane_finalize(GObject* object)
{
    auto* self = reinterpret_cast<GstSorvane*>(object);
    close_host(*self->state);
    delete self->state;
    G_OBJECT_CLASS(gst_sorvane_parent_class)->finalize(object);
}

gboolean sorvane_start(GstBaseTransform* trans)
{
    element_state& s = *sorvane_of(trans)->state;
    try {
        s.copy = module_copy::load();
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, INIT, ("%s", e.what()), (nullptr));
        return FALSE;
    }
    s.writer.start(sorvane_of(trans), write_filtered);
    s.filterer.start(sorvane_of(trans), filter_and_pass_on);
    return TRUE;
}

gboolean sorvane_stop(GstBaseTransform* trans)
{
    element_state& s = *sorvane_of(trans)->state;
    s.filterer.stop();
    s.writer.stop();
    close_host(s);
    s.copy.reset();
    return TRUE;
}

gboolean sorvane_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in_info, GstCaps*, GstVideoInfo*)
{
    auto* self = reinterpret_cast<GstSorvane*>(filter);
    element_state& s = *self->state;
    stream_format format;
    if (!stream_format_of(*in_info, format)) {
        GST_ELEMENT_ERROR(
            self, CORE, NEGOTIATION,
            ("sorvane does not take %s video", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in_info))), (nullptr));
        return FALSE;
    }
    close_host(s);
    GST_OBJECT_LOCK(self);
    const std::vector<int> values = s.values;
    const int threads = static_cast<int>(s.threads);
    s.settings_changed = false;
    GST_OBJECT_UNLOCK(self);
    char error[ERROR_SIZE];
    {
        std::lock_guard lock(module_copy::host_changes());
        s.host = s.copy->api().open(&format, values.data(), threads, error, sizeof error);
    }
    if (!s.host) {
        GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("%s", error), (nullptr));
        return FALSE;
    }
    return TRUE;
}

// Settings changed while playing apply from the next frame filtered.
bool apply_settings(GstSorvane* self)
{
    element_state& s = *self->state;
    GST_OBJECT_LOCK(self);
    const bool changed = s.settings_changed;
    const std::vector<int> values = s.values;
    const int threads = static_cast<int>(s.threads);
    s.settings_changed = false;
    GST_OBJECT_UNLOCK(self);
    if (!changed)
        return true;
    char error[ERROR_SIZE];
    std::lock_guard lock(module_copy::host_changes());
    if (s.copy->api().change_settings(s.host, values.data(), threads, error, sizeof error))
        return true;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
    return false;
}

// The element keeps up to four output buffers (the held frame's, the ones being filtered and
// written, the arriving frame's): a pool with fewer free gives a new buffer rather than waiting
// for one the element itself holds.
GstBuffer* new_output(GstBaseTransform* trans, GstBuffer* in)
{
    GstBuffer* out = nullptr;
    if (GstBufferPool* pool = gst_base_transform_get_buffer_pool(trans)) {
        GstBufferPoolAcquireParams params{};
        params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
        if (gst_buffer_pool_acquire_buffer(pool, &out, &params) != GST_FLOW_OK)
            out = nullptr;
        gst_object_unref(pool);
    }
    if (!out)
        out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&GST_VIDEO_FILTER(trans)->out_info), nullptr);
    if (out && !GST_BASE_TRANSFORM_GET_CLASS(trans)->copy_metadata(trans, in, out))
        gst_clear_buffer(&out);
    return out;
}

GstFlowReturn sorvane_submit_input_buffer(GstBaseTransform* trans, gboolean, GstBuffer* in)
{
    GstSorvane* self = sorvane_of(trans);
    element_state& s = *self->state;
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    // Downstream's answer to the frame pushed before, as a chain function returns it.
    const GstFlowReturn filtered_before = s.filterer.last_result();
    if (const GstFlowReturn before = filtered_before != GST_FLOW_OK ? filtered_before : s.writer.last_result();
        before != GST_FLOW_OK) {
        gst_buffer_unref(in);
        return before;
    }
    if (!s.host) {
        gst_buffer_unref(in);
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("a buffer came before its caps"), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    // A discontinuity starts a new clip; the frame held ends the one before.
    if (GST_BUFFER_IS_DISCONT(in) && s.held_out) {
        const GstFlowReturn pushed = push_held(self);
        if (pushed != GST_FLOW_OK) {
            gst_buffer_unref(in);
            return pushed;
        }
    }
    const gsize size = gst_buffer_get_size(in), needed = GST_VIDEO_INFO_SIZE(&filter->in_info);
    GstVideoFrame frame;
    if ((!gst_buffer_get_video_meta(in) && size < needed) ||
        !gst_video_frame_map(&frame, &filter->in_info, in, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                          ("a buffer of %" G_GSIZE_FORMAT " bytes is smaller than the %" G_GSIZE_FORMAT
                           " bytes of a frame its caps describe",
                           size, needed),
                          (nullptr));
        gst_buffer_unref(in);
        return GST_FLOW_ERROR;
    }
    GstBuffer* out = new_output(trans, in);
    char error[ERROR_SIZE];
    stream_planes in_planes;
    planes_of(frame, in_planes);
    GstFlowReturn result = GST_FLOW_OK;
    if (!out) {
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("no output buffer for a frame"), (nullptr));
        result = GST_FLOW_ERROR;
    } else if (!s.copy->api().take(s.host, &in_planes, error, sizeof error)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("%s", error), (nullptr));
        result = GST_FLOW_ERROR;
    }
    gst_video_frame_unmap(&frame);
    gst_buffer_unref(in);
    // The frame handed over before is filtered by now: the filter's host is free to change.
    if (result == GST_FLOW_OK)
        result = s.filterer.wait();
    if (result == GST_FLOW_OK && !apply_settings(self))
        result = GST_FLOW_ERROR;
    if (result != GST_FLOW_OK) {
        if (out)
            gst_buffer_unref(out);
        return result;
    }
    bool to_filter = false;
    s.copy->api().advance(s.host, &to_filter);
    if (to_filter)
        s.filterer.hand_over(s.held_out);
    s.held_out = out;
    return GST_FLOW_OK;
}

// The writer pushes every output: the base class's own step after each input has none to make.
GstFlowReturn sorvane_generate_output(GstBaseTransform*, GstBuffer** out)
{
    *out = nullptr;
    return GST_FLOW_OK;
}

gboolean sorvane_sink_event(GstBaseTransform* trans, GstEvent* event)
{
    GstSorvane* self = sorvane_of(trans);
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_FLUSH_STOP: drop_held(self); break;
    case GST_EVENT_CAPS: {
        // The same caps again change nothing; other caps end the clip under the old ones.
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        GstCaps* current = gst_pad_get_current_caps(GST_BASE_TRANSFORM_SINK_PAD(trans));
        const bool same = current && gst_caps_is_equal(current, caps);
        if (current)
            gst_caps_unref(current);
        if (!same)
            push_held(self);
        break;
    }
    case GST_EVENT_SEGMENT:
    case GST_EVENT_GAP:
    case GST_EVENT_EOS: push_held(self); break;
    default: break;
    }
    if (GST_EVENT_IS_SERIALIZED(event))
        wait_for_stages(*self->state);
    return GST_BASE_TRANSFORM_CLASS(gst_sorvane_parent_class)->sink_event(trans, event);
}

// One frame more of delay than upstream's, so that live pipelines stay in step.
gboolean sorvane_query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query)
{
    if (!GST_BASE_TRANSFORM_CLASS(gst_sorvane_parent_class)->query(trans, direction, query))
        return FALSE;
    const GstVideoInfo& info = GST_VIDEO_FILTER(trans)->in_info;
    if (direction == GST_PAD_SRC && GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && info.fps_n > 0) {
        gboolean live;
        GstClockTime min, max;
        gst_query_parse_latency(query, &live, &min, &max);
        const GstClockTime frame = gst_util_uint64_scale_int(GST_SECOND, info.fps_d, info.fps_n);
        gst_query_set_latency(query, live, min + frame, GST_CLOCK_TIME_IS_VALID(max) ? max + frame : max);
    }
    return TRUE;
}

void install_properties(GObjectClass* object_class)
{
    const stream_host_api* api = nullptr;
    std::unique_ptr<module_copy> copy;
    try {
        copy = module_copy::load();
        api = &copy->api();
    } catch (const std::exception& e) {
        g_critical("sorvane: %s", e.what());
        return;
    }
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    for (int i = 0; i < api->setting_count; ++i) {
        const stream_setting& d = api->settings[i];
        declared_properties.push_back({d.key, d.name,
                                       std::string(d.meaning) + " (the editor's \"" + d.name + "\")", d.start, d.end,
                                       d.default_value});
    }
    // The sliders, then the check box.
    for (size_t i = 0; i < declared_properties.size(); ++i) {
        const declared_property& p = declared_properties[i];
        GParamSpec* param =
            i + 1 == declared_properties.size()
                ? g_param_spec_boolean(p.name.c_str(), p.nick.c_str(), p.blurb.c_str(), p.default_value != 0, flags)
                : g_param_spec_int(p.name.c_str(), p.nick.c_str(), p.blurb.c_str(), p.start, p.end, p.default_value,
                                   flags);
        g_object_class_install_property(object_class, PROP_FIRST_SETTING + static_cast<guint>(i), param);
    }
    g_object_class_install_property(
        object_class, prop_threads(),
        g_param_spec_uint("threads", "Threads",
                          "threads the editor's thread service runs the filter on (0: one per processor); the "
                          "output is the same at every count",
                          0, 1024, 0, flags));
}

}  // namespace

static void gst_sorvane_class_init(GstSorvaneClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    auto* trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    auto* filter_class = GST_VIDEO_FILTER_CLASS(klass);
    object_class->set_property = sorvane_set_property;
    object_class->get_property = sorvane_get_property;
    object_class->finalize = sorvane_finalize;
    install_properties(object_class);

    GstCaps* caps = gst_caps_from_string(caps_text().c_str());
    gst_element_class_add_pad_template(element_class, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
    gst_element_class_add_pad_template(element_class, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
    gst_caps_unref(caps);
    gst_element_class_set_static_metadata(element_class, "Sorvane temporal denoiser", "Filter/Effect/Video",
                                          "Temporal noise reduction of the Sorvane plug-in, one frame of delay, "
                                          "output the same as the sorvane command's",
                                          "Sorvane developers");

    trans_class->start = sorvane_start;
    trans_class->stop = sorvane_stop;
    trans_class->submit_input_buffer = sorvane_submit_input_buffer;
    trans_class->generate_output = sorvane_generate_output;
    trans_class->sink_event = sorvane_sink_event;
    trans_class->query = sorvane_query;
    filter_class->set_info = sorvane_set_info;
}

static void gst_sorvane_init(GstSorvane* self)
{
    self->state = new element_state;
    for (const declared_property& p : declared_properties)
        self->state->values.push_back(p.default_value);
}

#define PACKAGE "sorvane"  // GStreamer's plug-in description names its package so

static gboolean plugin_init(GstPlugin* plugin)
{
    return gst_element_register(plugin, "sorvane", GST_RANK_NONE, gst_sorvane_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, sorvane, "Sorvane temporal noise reduction", plugin_init,
                  SORVANE_VERSION, "MIT", "Sorvane", "Sorvane")

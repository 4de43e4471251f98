// The sorvane element driven by GStreamer itself (its test harness, and pipelines of its own
// elements), each output checked against the sorvane command on the same frames.
#include <gst/app/gstappsink.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using frames = std::vector<std::string>;

struct clip_format {
    const char* gst;         // GStreamer's name
    const char* y4m;         // the YUV4MPEG2 colour space
    int width, height;       // widths GStreamer lays out without padding between rows
    int chroma_w, chroma_h;  // divisors; 0: grey
    size_t frame_bytes() const
    {
        const size_t chroma =
            chroma_w ? 2 * static_cast<size_t>((width + chroma_w - 1) / chroma_w) * ((height + chroma_h - 1) / chroma_h)
                     : 0;
        return static_cast<size_t>(width) * height + chroma;
    }
    std::string caps(int rate = 25) const
    {
        return std::string("video/x-raw,format=") + gst + ",width=" + std::to_string(width) +
               ",height=" + std::to_string(height) + ",framerate=" + std::to_string(rate) + "/1";
    }
};

const clip_format I420{"I420", "420jpeg", 72, 38, 2, 2};
const clip_format Y444{"Y444", "444", 64, 36, 1, 1};

constexpr GstClockTime FRAME = GST_SECOND / 25;

// A picture that moves, with noise that changes from frame to frame.
frames make_clip(const clip_format& f, int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 12);
    frames clip;
    for (int i = 0; i < count; ++i) {
        std::string bytes(f.frame_bytes(), '\0');
        for (size_t j = 0; j < bytes.size(); ++j) {
            const double v = 128 + 60 * std::sin(0.11 * static_cast<double>(j % f.width) + 0.3 * i) + noise(random);
            bytes[j] = static_cast<char>(std::clamp(static_cast<int>(v), 16, 235));
        }
        clip.push_back(bytes);
    }
    return clip;
}

class scratch_dir {
public:
    scratch_dir()
    {
        std::string name = (std::filesystem::temp_directory_path() / "sorvane-gst-XXXXXX").string();
        path = mkdtemp(name.data());
    }
    ~scratch_dir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return (std::filesystem::path(path) / name).string(); }

private:
    std::string path;
};

frames read_y4m(const std::string& path, const clip_format& f)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    frames out;
    while (std::getline(in, line)) {
        std::string bytes(f.frame_bytes(), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.push_back(bytes);
    }
    return out;
}

// What the command writes for these frames as a clip of their own.
frames command_output(const clip_format& f, const frames& clip, const std::string& options)
{
    const scratch_dir dir;
    {
        std::ofstream out(dir / "in.y4m", std::ios::binary);
        out << "YUV4MPEG2 W" << f.width << " H" << f.height << " F25:1 Ip A1:1 C" << f.y4m << "\n";
        for (const std::string& frame : clip)
            out << "FRAME\n" << frame;
    }
    const std::string command =
        std::string(SORVANE_COMMAND) + " --quiet " + options + " " + (dir / "in.y4m") + " " + (dir / "out.y4m");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return read_y4m(dir / "out.y4m", f);
}

std::string bytes_of(GstBuffer* buffer)
{
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    std::string bytes(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    return bytes;
}

GstBuffer* frame_buffer(const std::string& bytes, int index)
{
    GstBuffer* b = gst_buffer_new_memdup(bytes.data(), bytes.size());
    GST_BUFFER_PTS(b) = index * FRAME;
    GST_BUFFER_DURATION(b) = FRAME;
    return b;
}

// Caps alone: gst_harness_set_src_caps sends a new segment after them.
bool push_caps(GstHarness* h, const clip_format& f)
{
    GstCaps* caps = gst_caps_from_string(f.caps().c_str());
    const bool pushed = gst_harness_push_event(h, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    return pushed;
}

struct harness {
    GstHarness* h;
    explicit harness(const char* launch) : h(gst_harness_new_parse(launch)) {}
    ~harness() { gst_harness_teardown(h); }
    struct output {
        std::string bytes;
        GstClockTime pts, duration;
        guint flags;
    };
    std::vector<output> pulled;  // every buffer out so far, its bytes and its times
    static output output_of(GstBuffer* b)
    {
        output o{bytes_of(b), GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_FLAGS(b)};
        gst_buffer_unref(b);
        return o;
    }
    // The next buffer, waited for (the harness's own time-out), or none.
    std::optional<output> pull_one()
    {
        GstBuffer* b = gst_harness_pull(h);
        if (!b)
            return std::nullopt;
        pulled.push_back(output_of(b));
        return pulled.back();
    }
    // What is out at the end of the stream: every buffer is pushed before the EOS event.
    const std::vector<output>& pull_all()
    {
        while (GstEvent* e = gst_harness_pull_event(h)) {
            const bool eos = GST_EVENT_TYPE(e) == GST_EVENT_EOS;
            gst_event_unref(e);
            if (eos)
                break;
        }
        while (GstBuffer* b = gst_harness_try_pull(h))
            pulled.push_back(output_of(b));
        return pulled;
    }
};

frames bytes_of(const std::vector<harness::output>& out)
{
    frames f;
    for (const auto& o : out)
        f.push_back(o.bytes);
    return f;
}

// Which frames differ, in a line rather than their bytes.
testing::AssertionResult same_frames(const frames& got, const frames& expected)
{
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " frames where " << expected.size() << " were expected";
    std::string differ;
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            differ += " " + std::to_string(i);
    if (!differ.empty())
        return testing::AssertionFailure() << "frames" << differ << " differ";
    return testing::AssertionSuccess();
}

frames joined(frames a, const frames& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

frames slice(const frames& f, size_t from, size_t to)
{
    return frames(f.begin() + static_cast<long>(from), f.begin() + static_cast<long>(to));
}

const char* const ELEMENT = "sorvane luma-low=8 chroma-high=2 strong=true threads=3";
const char* const OPTIONS = "--luma-low 8 --chroma-high 2 --strong --threads 3";

// N frames in, N out, each with its own times and flags, once the end of the stream comes; one
// clip through a renegotiation to the same caps.
TEST(SorvaneElement, EveryFrameLeavesWithItsTimesAndFlagsTheLastAtTheEnd)
{
    const frames clip = make_clip(I420, 6, 1);
    harness t(ELEMENT);
    gst_harness_set_src_caps_str(t.h, I420.caps().c_str());
    for (int i = 0; i < 6; ++i) {
        GstBuffer* b = frame_buffer(clip[i], i);
        if (i % 2)
            GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DELTA_UNIT);
        ASSERT_EQ(gst_harness_push(t.h, b), GST_FLOW_OK);
        // Frame f leaves once f + 1 has come (pushed by the element's own thread: waited for),
        // and no frame sooner.
        if (i > 0) {
            ASSERT_NE(t.pull_one(), std::nullopt);
        }
        EXPECT_EQ(gst_harness_buffers_received(t.h), static_cast<guint>(i));
        // Downstream asks to renegotiate, which sets the same caps again: the clip goes on.
        if (i == 2) {
            ASSERT_TRUE(gst_harness_push_upstream_event(t.h, gst_event_new_reconfigure()));
        }
    }
    ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_eos()));
    t.pull_all();
    const auto& out = t.pulled;
    ASSERT_EQ(out.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].pts, i * FRAME);
        EXPECT_EQ(out[i].duration, FRAME);
        EXPECT_EQ((out[i].flags & GST_BUFFER_FLAG_DELTA_UNIT) != 0, i % 2 == 1) << i;
    }
    EXPECT_TRUE(same_frames(bytes_of(out), command_output(I420, clip, OPTIONS)));
}

// What ends a clip: the frames before it and after it come out as two clips of their own.
enum class clip_break { caps, discont, gap, segment, flush };

class ClipBreaks : public testing::TestWithParam<clip_break> {};

TEST_P(ClipBreaks, StartANewClip)
{
    const clip_break kind = GetParam();
    constexpr int AT = 3, FRAMES = 6;
    const clip_format& second = kind == clip_break::caps ? Y444 : I420;
    const frames first_clip = make_clip(I420, AT, 2), second_clip = make_clip(second, FRAMES - AT, 3);
    harness t(ELEMENT);
    gst_harness_set_src_caps_str(t.h, I420.caps().c_str());
    for (int i = 0; i < AT; ++i)
        ASSERT_EQ(gst_harness_push(t.h, frame_buffer(first_clip[i], i)), GST_FLOW_OK);
    // The frames out before the break (a flush drops what is still on its way).
    for (int i = 0; i + 1 < AT; ++i)
        ASSERT_NE(t.pull_one(), std::nullopt);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    switch (kind) {
    case clip_break::caps: ASSERT_TRUE(push_caps(t.h, second)); break;
    case clip_break::gap: ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_gap(AT * FRAME, FRAME))); break;
    case clip_break::segment: ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_segment(&segment))); break;
    case clip_break::flush:
        ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_flush_start()));
        ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_flush_stop(TRUE)));
        ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_segment(&segment)));
        break;
    case clip_break::discont: break;
    }
    for (int i = AT; i < FRAMES; ++i) {
        GstBuffer* b = frame_buffer(second_clip[i - AT], i);
        if (kind == clip_break::discont && i == AT)
            GST_BUFFER_FLAG_SET(b, GST_BUFFER_FLAG_DISCONT);
        ASSERT_EQ(gst_harness_push(t.h, b), GST_FLOW_OK);
    }
    ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_eos()));
    frames before = command_output(I420, first_clip, OPTIONS);
    if (kind == clip_break::flush)
        before.pop_back();  // the frame held at the flush is dropped
    EXPECT_TRUE(same_frames(bytes_of(t.pull_all()), joined(before, command_output(second, second_clip, OPTIONS))));
}

std::string break_name(const testing::TestParamInfo<clip_break>& info)
{
    static const char* const NAMES[] = {"caps", "discont", "gap", "segment", "flush"};
    return NAMES[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Events, ClipBreaks,
                         testing::Values(clip_break::caps, clip_break::discont, clip_break::gap, clip_break::segment,
                                         clip_break::flush),
                         break_name);

// A setting changed while playing applies from the next frame filtered, as a slider moved in
// the editor: the frames before are the old settings' and those after the new ones'.
TEST(SorvaneElement, SettingsChangedWhilePlayingApplyFromTheNextFrame)
{
    const frames clip = make_clip(I420, 7, 4);
    harness t(ELEMENT);
    gst_harness_set_src_caps_str(t.h, I420.caps().c_str());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(gst_harness_push(t.h, frame_buffer(clip[i], i)), GST_FLOW_OK);
    // Frames 0 and 1 have left; frame 2, held, is filtered with the new settings.
    GstElement* element = gst_harness_find_element(t.h, "sorvane");
    g_object_set(element, "luma-low", 2, "chroma-high", 10, "strong", FALSE, "threads", 2, nullptr);
    gst_object_unref(element);
    for (int i = 3; i < 7; ++i)
        ASSERT_EQ(gst_harness_push(t.h, frame_buffer(clip[i], i)), GST_FLOW_OK);
    ASSERT_TRUE(gst_harness_push_event(t.h, gst_event_new_eos()));
    const frames old_settings = command_output(I420, clip, OPTIONS);
    const frames new_settings = command_output(I420, clip, "--luma-low 2 --chroma-high 10");
    ASSERT_FALSE(same_frames(slice(old_settings, 2, 7), slice(new_settings, 2, 7)));
    EXPECT_TRUE(same_frames(bytes_of(t.pull_all()), joined(slice(old_settings, 0, 2), slice(new_settings, 2, 7))));
}

// The element adds one frame to upstream's latency; without a frame rate it cannot say how long
// a frame is, and adds nothing.
TEST(SorvaneElement, LatencyIsUpstreamsAndOneFrame)
{
    for (const int rate : {25, 0}) {
        harness t("sorvane");
        gst_harness_set_upstream_latency(t.h, 10 * GST_MSECOND);
        gst_harness_set_src_caps_str(t.h, I420.caps(rate).c_str());
        EXPECT_EQ(gst_harness_query_latency(t.h), 10 * GST_MSECOND + (rate ? GST_SECOND / rate : 0)) << rate;
    }
}

// The output's caps are the input's, every field kept.
TEST(SorvaneElement, OutputCapsAreTheInputs)
{
    const std::string caps =
        "video/x-raw,format=I420_10LE,width=64,height=36,framerate=30000/1001,"
        "colorimetry=bt709,chroma-site=mpeg2,pixel-aspect-ratio=16/15,interlace-mode=progressive";
    harness t("sorvane");
    gst_harness_set_src_caps_str(t.h, caps.c_str());
    const std::string frame(64 * 36 * 2 + 2 * 32 * 18 * 2, '\x02');
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(gst_harness_push(t.h, frame_buffer(frame, i)), GST_FLOW_OK);
    GstCaps* in = gst_caps_from_string(caps.c_str());
    GstCaps* out = gst_pad_get_current_caps(t.h->sinkpad);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(gst_caps_is_equal(in, out)) << gst_caps_to_string(out);
    gst_caps_unref(in);
    gst_caps_unref(out);
    gst_buffer_unref(gst_harness_pull(t.h));
}

// Caps outside the pad templates' (a packed format, frames the plug-in cannot lay out) are
// refused at negotiation, and a buffer after them is not filtered.
TEST(SorvaneElement, CapsItCannotTakeAreRefusedAtNegotiation)
{
    for (const char* caps : {"video/x-raw,format=RGB,width=64,height=36,framerate=25/1",
                             "video/x-raw,format=I420,width=65536,height=36,framerate=25/1",
                             "video/x-raw,format=I420,width=64,height=2,framerate=25/1"}) {
        SCOPED_TRACE(caps);
        harness t("sorvane");
        // The source's pad keeps sticky events it could not hand on, and says so at the buffer.
        GstCaps* c = gst_caps_from_string(caps);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_harness_push_event(t.h, gst_event_new_stream_start("refused"));
        gst_harness_push_event(t.h, gst_event_new_caps(c));
        gst_harness_push_event(t.h, gst_event_new_segment(&segment));
        gst_caps_unref(c);
        EXPECT_EQ(gst_harness_push(t.h, frame_buffer(std::string(64 * 36 * 3, '\x80'), 0)), GST_FLOW_NOT_NEGOTIATED);
        EXPECT_EQ(gst_harness_buffers_received(t.h), 0u);
    }
}

TEST(SorvaneElement, ABufferSmallerThanItsCapsIsAnErrorOnTheBus)
{
    harness t("sorvane");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(t.h->element, bus);
    gst_harness_set_src_caps_str(t.h, I420.caps().c_str());
    const std::string short_frame(I420.frame_bytes() - 1, '\x80');
    EXPECT_EQ(gst_harness_push(t.h, frame_buffer(short_frame, 0)), GST_FLOW_ERROR);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_NE(std::string(error->message).find("smaller than"), std::string::npos) << error->message;
    g_error_free(error);
    gst_message_unref(message);
    gst_element_set_bus(t.h->element, nullptr);
    gst_object_unref(bus);
}

// Pipelines of GStreamer's own elements reading raw files.
class pipeline_run {
public:
    explicit pipeline_run(const std::string& launch)
    {
        GError* error = nullptr;
        pipeline = gst_parse_launch(launch.c_str(), &error);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    }
    ~pipeline_run()
    {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    GstAppSink* sink(const char* name) { return GST_APP_SINK(gst_bin_get_by_name(GST_BIN(pipeline), name)); }
    bool set_state(GstState state)
    {
        gst_element_set_state(pipeline, state);
        return gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
    }
    // The samples until the end of the stream, and their times.
    static frames pull_to_end(GstAppSink* sink, std::vector<GstClockTime>* times = nullptr)
    {
        frames out;
        while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 10 * GST_SECOND)) {
            out.push_back(bytes_of(gst_sample_get_buffer(sample)));
            if (times)
                times->push_back(GST_BUFFER_PTS(gst_sample_get_buffer(sample)));
            gst_sample_unref(sample);
        }
        EXPECT_TRUE(gst_app_sink_is_eos(sink));
        gst_object_unref(sink);
        return out;
    }
    GstElement* pipeline;
};

std::string write_raw(const scratch_dir& dir, const std::string& name, const frames& clip)
{
    std::ofstream out(dir / name, std::ios::binary);
    for (const std::string& f : clip)
        out << f;
    return dir / name;
}

std::string raw_source(const std::string& path, const clip_format& f)
{
    return "filesrc location=" + path + " ! rawvideoparse width=" + std::to_string(f.width) +
           " height=" + std::to_string(f.height) + " format=" + (f.gst == std::string("I420") ? "i420" : "y444") +
           " framerate=25/1";
}

// A seek in the middle: the frames from there are those of the command's run from that frame.
TEST(SorvanePipeline, ASeekGivesTheFramesOfAFreshRunFromThere)
{
    constexpr int FRAMES = 8, AT = 3;
    const frames clip = make_clip(I420, FRAMES, 5);
    const scratch_dir dir;
    pipeline_run run(raw_source(write_raw(dir, "clip.raw", clip), I420) + " ! " + ELEMENT +
                     " name=filter ! appsink name=out sync=false");
    // What reaches the element after the seek's flush.
    struct arrivals {
        std::mutex mutex;
        std::vector<GstClockTime> times;
    } arrived;
    GstElement* element = gst_bin_get_by_name(GST_BIN(run.pipeline), "filter");
    GstPad* pad = gst_element_get_static_pad(element, "sink");
    gst_pad_add_probe(
        pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            auto* a = static_cast<arrivals*>(data);
            std::lock_guard lock(a->mutex);
            if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
                a->times.push_back(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
            else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP)
                a->times.clear();
            return GST_PAD_PROBE_OK;
        },
        &arrived, nullptr);
    gst_object_unref(pad);
    gst_object_unref(element);
    ASSERT_TRUE(run.set_state(GST_STATE_PAUSED));
    ASSERT_TRUE(gst_element_seek_simple(run.pipeline, GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                        AT * FRAME));
    ASSERT_TRUE(run.set_state(GST_STATE_PLAYING));
    std::vector<GstClockTime> times;
    const frames out = pipeline_run::pull_to_end(run.sink("out"), &times);
    ASSERT_EQ(times.size(), static_cast<size_t>(FRAMES - AT));
    EXPECT_EQ(times.front(), AT * FRAME);
    // An accurate seek may start upstream of its point (rawvideoparse here starts two frames
    // early) and the sink clip what comes before it: the element then has the frames before as
    // its context, as the command's range has; else the clip starts at the point itself.
    ASSERT_FALSE(arrived.times.empty());
    const GstClockTime first = arrived.times.front();
    ASSERT_LE(first, AT * FRAME);
    EXPECT_TRUE(
        same_frames(out, first < AT * FRAME
                             ? command_output(I420, clip, std::string(OPTIONS) + " --range " + std::to_string(AT) + ":")
                             : command_output(I420, slice(clip, AT, FRAMES), OPTIONS)));
}

// Two elements at once in one process, on streams of their own sizes and settings, each gives
// what the command gives for its stream alone: each element has its own copy of the filter.
TEST(SorvanePipeline, TwoElementsInOnePipelineEachFilterTheirOwnStream)
{
    const frames a = make_clip(I420, 24, 6), b = make_clip(Y444, 24, 7);
    const scratch_dir dir;
    pipeline_run run(raw_source(write_raw(dir, "a.raw", a), I420) +
                     " ! sorvane luma-low=9 threads=2 ! appsink name=a sync=false " +
                     raw_source(write_raw(dir, "b.raw", b), Y444) +
                     " ! sorvane chroma-low=0 strong=true threads=2 ! appsink name=b sync=false");
    ASSERT_TRUE(run.set_state(GST_STATE_PLAYING));
    EXPECT_TRUE(same_frames(pipeline_run::pull_to_end(run.sink("a")), command_output(I420, a, "--luma-low 9")));
    EXPECT_TRUE(
        same_frames(pipeline_run::pull_to_end(run.sink("b")), command_output(Y444, b, "--chroma-low 0 --strong")));
}

}  // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

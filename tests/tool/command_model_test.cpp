// The command's whole path at working strengths against the filter's model: a clip's codes taken
// to the editor's samples by the editor's formulas, filtered frame by frame by the model, and
// brought back as the command documents (luma to the nearest code, chroma the rounded mean of
// the pixels it covers). Catches a conversion, a frame handed over too early or a frame out of
// order, at every vector level the processor has.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/reference_model.h"
#include "tests/tool/command_fixture.h"

namespace {

class CommandModel : public command_fixture {};

struct clip_frame {
    std::vector<uint8_t> y, cb, cr;
};

// Gradients with noise, and every extreme code somewhere.
std::vector<clip_frame> make_frames(int w, int h, int frames)
{
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::mt19937 rng(5);
    std::vector<clip_frame> out(frames);
    for (int n = 0; n < frames; ++n) {
        clip_frame& f = out[n];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f.y.push_back(
                    static_cast<uint8_t>(std::clamp(20 + 4 * x + 2 * y + n + static_cast<int>(rng() % 9), 0, 255)));
        for (int i = 0; i < cw * ch; ++i) {
            f.cb.push_back(static_cast<uint8_t>(100 + (i * 5 + n) % 60 + rng() % 7));
            f.cr.push_back(static_cast<uint8_t>(150 - (i * 3) % 50 + rng() % 7));
        }
        f.y[n % f.y.size()] = 0;
        f.y[(n * 7 + 3) % f.y.size()] = 255;
        f.cb[n % f.cb.size()] = 0;
        f.cr[(n + 1) % f.cr.size()] = 255;
    }
    return out;
}

std::string y4m_of(int w, int h, const std::vector<clip_frame>& frames)
{
    std::string data = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C420jpeg\n";
    for (const clip_frame& f : frames) {
        data += "FRAME\n";
        for (const auto* plane : {&f.y, &f.cb, &f.cr})
            data.append(plane->begin(), plane->end());
    }
    return data;
}

// The editor's image of a frame: max_w x max_h, columns past the frame repeating its last one,
// a row past an odd height its last row at an eighth.
std::vector<editor::pixel_yc> editor_image(const clip_frame& f, int w, int h, int max_w, int max_h)
{
    const int cw = (w + 1) / 2;
    std::vector<editor::pixel_yc> image(static_cast<size_t>(max_w) * max_h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < max_w; ++x) {
            const int sx = std::min(x, w - 1);
            const int c = (y / 2) * cw + sx / 2;
            image[static_cast<size_t>(y) * max_w + x] = {
                static_cast<int16_t>(((f.y[static_cast<size_t>(y) * w + sx] * 1197) >> 6) - 299),
                static_cast<int16_t>(((f.cb[c] - 128) * 4681 + 164) >> 8),
                static_cast<int16_t>(((f.cr[c] - 128) * 4681 + 164) >> 8)};
        }
    for (int y = h; y < max_h; ++y)
        for (int x = 0; x < max_w; ++x) {
            const editor::pixel_yc& above = image[static_cast<size_t>(h - 1) * max_w + x];
            image[static_cast<size_t>(y) * max_w + x] = {static_cast<int16_t>(above.y >> 3),
                                                         static_cast<int16_t>(above.cb >> 3),
                                                         static_cast<int16_t>(above.cr >> 3)};
        }
    return image;
}

uint8_t code(double v)
{
    return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

// Back to codes: the code a value (with its three low bits cleared or not) came from.
std::string codes_of(const std::vector<editor::pixel_yc>& image, int w, int h, int max_w)
{
    std::string out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(static_cast<char>(code((image[static_cast<size_t>(y) * max_w + x].y + 302.5) * 64 / 1197)));
    for (int component = 1; component <= 2; ++component)
        for (int cy = 0; cy < (h + 1) / 2; ++cy)
            for (int cx = 0; cx < (w + 1) / 2; ++cx) {
                double sum = 0;
                int n = 0;
                for (int y = 2 * cy; y < std::min(2 * cy + 2, h); ++y)
                    for (int x = 2 * cx; x < std::min(2 * cx + 2, w); ++x, ++n) {
                        const editor::pixel_yc& p = image[static_cast<size_t>(y) * max_w + x];
                        sum += component == 1 ? p.cb : p.cr;
                    }
                const double mean = std::floor(sum / n + 0.5);
                out.push_back(static_cast<char>(code(((mean + 3.5) * 256 - 164) / 4681 + 128)));
            }
    return out;
}

struct setting_case {
    std::array<int, 4> track;
    int strong;
};

TEST_F(CommandModel, FilteredClipIsTheModelsOutputThroughTheEditorsConversions)
{
    const setting_case settings[] = {{{5, 5, 5, 5}, 0}, {{2, 9, 7, 1}, 1}, {{10, 0, 0, 10}, 1}};
    for (auto [w, h] : {std::pair{37, 22}, std::pair{64, 17}}) {
        const int frames = 5, max_w = (w + 15) / 16 * 16, max_h = (h + 1) / 2 * 2;
        const std::vector<clip_frame> clip = make_frames(w, h, frames);
        std::ofstream(path("in.y4m"), std::ios::binary) << y4m_of(w, h, clip);
        std::vector<std::vector<editor::pixel_yc>> images;
        for (const clip_frame& f : clip)
            images.push_back(editor_image(f, w, h, max_w, max_h));
        for (const setting_case& s : settings) {
            reference_model model;
            model.init(true);
            std::string expected;
            for (int n = 0; n < frames; ++n) {
                std::vector<editor::pixel_yc> edit = images[n];
                model.proc({w, h, max_w, max_h, n, frames, s.track, s.strong}, edit,
                           [&](int k) -> std::optional<std::vector<editor::pixel_yc>> {
                               if (k < 0 || k >= frames)
                                   return std::nullopt;
                               return images[k];
                           });
                expected += "FRAME\n" + codes_of(edit, w, h, max_w);
            }
            const std::string options = "--quiet -y --luma-low " + std::to_string(s.track[0]) + " --luma-high " +
                                        std::to_string(s.track[1]) + " --chroma-low " + std::to_string(s.track[2]) +
                                        " --chroma-high " + std::to_string(s.track[3]) + (s.strong ? " --strong" : "");
            for (const char* cap : {"scalar", "avx512"}) {
                const outcome o = shell(std::string("SORVANE_SIMD=") + cap + " " + SORVANE_COMMAND + " " + options +
                                        " " + path("in.y4m") + " " + path("out.y4m"));
                ASSERT_EQ(o.status, 0) << o.err;
                const std::string out = read(path("out.y4m"));
                const std::string frames_out = out.substr(out.find('\n') + 1);
                ASSERT_EQ(frames_out.size(), expected.size());
                EXPECT_TRUE(frames_out == expected)
                    << w << "x" << h << " up to " << cap << ", first difference at byte "
                    << std::mismatch(frames_out.begin(), frames_out.end(), expected.begin()).first - frames_out.begin();
            }
        }
    }
}

}  // namespace

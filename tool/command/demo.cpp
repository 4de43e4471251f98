/*
 * Makes a short synthetic clip, adds noise of a known strength, sends it through the same run() as
 * the filter command, and measures how close the result comes to the clean clip. Clean and noisy
 * frames stay in memory for the comparison, but the filter takes its input from the noisy file, so
 * that file must be written before the run. The filtered clip is read back from disk and scored by
 * the same formula as the noisy one.
 */
#include "tool/command/demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tool/reading/video_source.h"
#include "tool/run/runner.h"
#include "tool/tool_error.h"
#include "tool/writing/output_file.h"

namespace {

constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 30;
constexpr double NOISE_SIGMA = 2.5;  // 8-bit code values, every plane

// A small generator of our own, so that the clip is the same on every machine.
class noise_source {
public:
    // The result is above 0, as the logarithm in gaussian() needs: if the top 53 bits of the state
    // are all 0, the added half still leaves 0.5 / 2^53.
    double uniform()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    }
    double gaussian()
    {
        // Box-Muller: two uniform draws give one normal value. Separate declarators fix that u is
        // drawn first, which keeps the sequence repeatable.
        const double u = uniform(), v = uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    }

private:
    uint64_t state = 0x5EED5EEDULL;
};

uint8_t code(double v)
{
    return static_cast<uint8_t>(std::lround(std::fmin(235.0, std::fmax(16.0, v))));
}

// Gradients, a textured background, and two shapes moving across it.
planar_frame clean_frame(const video_format& f, int n)
{
    planar_frame frame = blank_frame(f);
    const double cx = 60 + 4.0 * n, cy = 120 + 40 * std::sin(n * 0.2);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            double v = 40 + 150.0 * x / f.width + 12 * std::sin(x * 0.35) * std::sin(y * 0.27);
            // The disc has radius 30, compared as a square. The checkered block is tested after it
            // and so covers it where the two meet.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 900)
                v = 200;
            if (x > 220 - 2 * n && x < 270 - 2 * n && y > 30 && y < 90)
                v = 60 + ((x / 4 + y / 4) % 2) * 30;
            frame.plane[0][static_cast<size_t>(y) * f.width + x] = code(v);
        }
    }
    for (int y = 0; y < f.chroma_height(); ++y) {
        for (int x = 0; x < f.chroma_width(); ++x) {
            const size_t i = static_cast<size_t>(y) * f.chroma_width() + x;
            // With a chroma width of 160 this rises from 108 at the left edge to 148 at the right.
            frame.plane[1][i] = code(128 + 40.0 * (x - f.chroma_width() / 2) / f.chroma_width());
            frame.plane[2][i] = code(128 + 30.0 * (y - f.chroma_height() / 2) / f.chroma_height());
        }
    }
    return frame;
}

void add_noise(planar_frame& frame, noise_source& noise)
{
    // Limited to 0..255, not to the 16..235 of code(), so noise may leave the clean range. Without
    // a limit, 257 would wrap to 1 in the cast.
    for (auto& plane : frame.plane)
        for (auto& v : plane)
            v = static_cast<uint8_t>(std::lround(std::fmin(255.0, std::fmax(0.0, v + NOISE_SIGMA * noise.gaussian()))));
}

void write_clip(output_file& out, const y4m_header& header, const std::vector<planar_frame>& frames)
{
    const std::string line = format_y4m_header(header);
    std::fwrite(line.data(), 1, line.size(), out.stream());
    for (const planar_frame& frame : frames)
        write_y4m_frame(out.stream(), header.format, frame);
    out.commit();
}

// One mean squared error is pooled over all frames and planes. Noise of sigma 2.5 plus rounding
// gives about 6.33, hence about 40.1 dB. Clip a must not be empty, and b needs at least its frames
// and samples.
double psnr(const std::vector<planar_frame>& a, const std::vector<planar_frame>& b)
{
    double squared = 0;
    size_t samples = 0;
    for (size_t n = 0; n < a.size(); ++n) {
        for (int p = 0; p < 3; ++p) {
            for (size_t i = 0; i < a[n].plane[p].size(); ++i) {
                const double d = static_cast<double>(a[n].plane[p][i]) - b[n].plane[p][i];
                squared += d * d;
            }
            samples += a[n].plane[p].size();
        }
    }
    return 10 * std::log10(255.0 * 255.0 / (squared / static_cast<double>(samples)));
}

}  // namespace

void run_demo(const std::string& directory, bool overwrite)
{
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
        throw tool_error("cannot create " + directory + ": " + std::strerror(errno));
    const std::string dir = directory + "/";
    // What the folder holds is replaced only when asked, and nothing is written before that is known.
    for (const char* name : {"clean.y4m", "noisy.y4m", "filtered.y4m", "compare.png"}) {
        // lstat looks at a link itself, so even a dangling link counts as an existing file.
        struct stat st {};
        if (!overwrite && lstat((dir + name).c_str(), &st) == 0)
            throw tool_error(dir + name + " exists; add -y (--overwrite) to replace it");
    }
    output_file clean_file({dir + "clean.y4m", "-", overwrite}), noisy_file({dir + "noisy.y4m", "-", overwrite});
    y4m_header header;
    header.format.width = WIDTH;
    header.format.height = HEIGHT;
    header.tags = {"W" + std::to_string(WIDTH), "H" + std::to_string(HEIGHT), "F30:1", "Ip", "A1:1", "C420jpeg"};

    std::vector<planar_frame> clean, noisy;
    // One generator serves the whole clip; a new one per frame would repeat the same noise in
    // each.
    noise_source noise;
    for (int n = 0; n < FRAMES; ++n) {
        clean.push_back(clean_frame(header.format, n));
        noisy.push_back(clean.back());
        add_noise(noisy.back(), noise);
    }
    write_clip(clean_file, header, clean);
    write_clip(noisy_file, header, noisy);

    run_request request;
    request.input = dir + "noisy.y4m";
    request.output = dir + "filtered.y4m";
    request.compare_frame = FRAMES / 2;
    request.compare_path = dir + "compare.png";
    request.quiet = true;
    request.overwrite = overwrite;
    run(request);

    std::vector<planar_frame> filtered;
    auto source = open_video_source(request.output);
    planar_frame frame;
    for (long long n = 0; source->read(frame, n); ++n)
        filtered.push_back(frame);
    // Must come before psnr(), which indexes the clean clip by the filtered clip's frame count.
    if (filtered.size() != clean.size())
        throw tool_error("the filtered clip has " + std::to_string(filtered.size()) + " frames, not " +
                         std::to_string(clean.size()));
    std::printf("Demo clip: %dx%d, %d frames, noise of %.1f code values added to every plane.\n", WIDTH, HEIGHT,
                FRAMES, NOISE_SIGMA);
    std::printf("PSNR against the clean clip: noisy %.2f dB, filtered %.2f dB.\n", psnr(noisy, clean),
                psnr(filtered, clean));
    std::printf("Wrote %sclean.y4m, %snoisy.y4m, %sfiltered.y4m and %scompare.png (frame %d, before | after).\n",
                dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str(), FRAMES / 2);
}

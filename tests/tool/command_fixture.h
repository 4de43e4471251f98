// Runs the sorvane command as a user runs it, in a fresh folder per test.
#ifndef SORVANE_TESTS_TOOL_COMMAND_FIXTURE_H
#define SORVANE_TESTS_TOOL_COMMAND_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

// The filter at zero strength: what is written then holds what was read.
inline constexpr const char* ZERO_STRENGTH = "--luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 ";
inline constexpr const char* QUIET_ZERO = "--quiet --luma-low 0 --luma-high 0 --chroma-low 0 --chroma-high 0 ";

struct outcome {
    int status;
    std::string err;
};

class command_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("sorvane-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Runs a shell command line; standard error is captured.
    outcome shell(const std::string& line) const
    {
        const std::string err_path = path("stderr.txt");
        const int raw = std::system((line + " 2> " + err_path).c_str());
        std::ifstream in(err_path);
        std::stringstream err;
        err << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err.str()};
    }

    outcome sorvane(const std::string& args) const { return shell(std::string(SORVANE_COMMAND) + " " + args); }

    // FFmpeg's own command, for the clips a test makes and the outputs it compares; must succeed.
    void ffmpeg(const std::string& args) const
    {
        const outcome o = shell("ffmpeg -nostdin -v error -y " + args);
        ASSERT_EQ(o.status, 0) << args << ": " << o.err;
    }

    static std::string read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A clip of noise over gradients in the given colour space (8-bit, or 2 bytes a sample for
    // the pNN forms), with an unknown tag that must be passed on.
    std::string make_clip(const std::string& name, int w, int h, const std::string& colorspace, int frames) const
    {
        const bool wide = colorspace.find("p1") != std::string::npos;  // p10, p12, p16
        int cw = 0, ch = 0;
        if (colorspace.compare(0, 4, "C420") == 0)
            cw = (w + 1) / 2, ch = (h + 1) / 2;
        else if (colorspace.compare(0, 4, "C422") == 0)
            cw = (w + 1) / 2, ch = h;
        else if (colorspace.compare(0, 4, "C444") == 0)
            cw = w, ch = h;
        const size_t samples = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch;
        std::mt19937 rng(w * 31 + h);
        std::string data = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 " +
                           colorspace + " XUNKNOWN=kept\n";
        for (int n = 0; n < frames; ++n) {
            data += "FRAME\n";
            for (size_t i = 0; i < samples; ++i) {
                const int v = 16 + static_cast<int>((i * 7 + n * 3) % 200) + static_cast<int>(rng() % 12);
                data.push_back(static_cast<char>(wide ? (v << 2) & 0xFF : v));
                if (wide)
                    data.push_back(static_cast<char>(v >> 6));
            }
        }
        std::ofstream(path(name), std::ios::binary) << data;
        return path(name);
    }

    fs::path dir;
};

#endif

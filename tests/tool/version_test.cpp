// `sorvane --version` against the statements of others: CMake's project version, FFmpeg's own
// command for the libraries loaded at run time, and pkg-config for the ones built against.
#include <map>
#include <sstream>

#include "tests/tool/command_fixture.h"

namespace {

std::string without_spaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// Library name to its two versions in our lines: "libavformat 59.27.100 (built against 59.27.100)".
std::map<std::string, std::pair<std::string, std::string>> our_versions(const std::string& text)
{
    std::map<std::string, std::pair<std::string, std::string>> found;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::istringstream words(l);
        std::string name, running, built, against, built_version;
        if (words >> name >> running >> built >> against >> built_version && name.rfind("lib", 0) == 0 &&
            built == "(built" && against == "against" && built_version.back() == ')') {
            built_version.pop_back();
            found[name] = {running, built_version};
        }
    }
    return found;
}

// Library name to the version loaded, in FFmpeg's lines: "libavutil      57. 28.100 / 57. 28.100",
// its padding taken out.
std::map<std::string, std::string> ffmpeg_versions(const std::string& text)
{
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        const size_t slash = l.find(" / ");
        if (l.rfind("lib", 0) == 0 && slash != std::string::npos)
            found[l.substr(0, l.find(' '))] = without_spaces(l.substr(slash + 3));
    }
    return found;
}

}  // namespace

class Version : public command_fixture {};

TEST_F(Version, NamesTheProjectVersionAndTheFfmpegLibrariesLoadedAndBuiltAgainst)
{
    ASSERT_EQ(sorvane("--version > " + path("ours.txt")).status, 0);
    ASSERT_EQ(shell("ffmpeg -hide_banner -version > " + path("ffmpeg.txt")).status, 0);
    const std::string ours = read(path("ours.txt"));
    EXPECT_EQ(ours.substr(0, ours.find('\n')), "sorvane " SORVANE_PROJECT_VERSION);

    const auto ours_by_library = our_versions(ours);
    const std::map<std::string, std::string> ffmpeg_running = ffmpeg_versions(read(path("ffmpeg.txt")));
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"}) {
        ASSERT_TRUE(ours_by_library.count(library)) << library << " missing from:\n" << ours;
        ASSERT_TRUE(ffmpeg_running.count(library)) << library;
        EXPECT_EQ(ours_by_library.at(library).first, ffmpeg_running.at(library)) << library;
        ASSERT_EQ(shell(std::string("pkg-config --modversion ") + library + " > " + path("pc.txt")).status, 0);
        std::string declared = read(path("pc.txt"));
        declared.erase(declared.find_last_not_of('\n') + 1);
        EXPECT_EQ(ours_by_library.at(library).second, declared) << library;
    }
}

// `sorvane --version` against the statements of others: CMake's project version, FFmpeg's own
// command for the libraries loaded at run time, and pkg-config for the ones built against.
#include <map>
#include <regex>
#include <sstream>

#include "tests/tool/command_fixture.h"

namespace {

// Library name to version, with FFmpeg's padding taken out ("59. 27.100" is 59.27.100).
std::map<std::string, std::string> versions_in(const std::string& text, const std::regex& line, int group)
{
    std::map<std::string, std::string> found;
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);) {
        std::smatch m;
        if (std::regex_match(l, m, line))
            found[m[1]] = std::regex_replace(m[group].str(), std::regex(" "), "");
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

    const std::regex our_line(R"((lib\w+) (\S+) \(built against (\S+)\))");
    const std::map<std::string, std::string> running = versions_in(ours, our_line, 2);
    const std::map<std::string, std::string> built = versions_in(ours, our_line, 3);
    const std::map<std::string, std::string> ffmpeg_running =
        versions_in(read(path("ffmpeg.txt")), std::regex(R"((lib\w+) +[0-9. ]+ / ([0-9. ]+))"), 2);
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample"}) {
        ASSERT_TRUE(running.count(library)) << library << " missing from:\n" << ours;
        EXPECT_EQ(running.at(library), ffmpeg_running.at(library)) << library;
        ASSERT_EQ(shell(std::string("pkg-config --modversion ") + library + " > " + path("pc.txt")).status, 0);
        std::string declared = read(path("pc.txt"));
        declared.erase(declared.find_last_not_of('\n') + 1);
        EXPECT_EQ(built.at(library), declared) << library;
    }
}

// What the command holds of the other streams: bounded by the frames in flight, whatever those
// streams do. A bound on the process's peak memory, with a wide margin: ten minutes of PCM
// beside two seconds of video add less than a quarter of the audio's own size to a run of the
// same video alone, where holding the audio would add more than all of it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tool/command_fixture.h"

namespace {

constexpr long AUDIO_KB = 600 * 48000 * 2 / 1024;  // ten minutes of 16-bit mono at 48 kHz
constexpr long MOST_ADDED_KB = 24 * 1024;
static_assert(AUDIO_KB > 2 * MOST_ADDED_KB, "holding the audio must break the bound");

class SideStreams : public command_fixture {
protected:
    // The run's peak resident memory, in kB.
    long peak_kb(const std::string& args) const
    {
        const std::string line = "exec " + std::string(SORVANE_COMMAND) + " --quiet --codec ffv1 " + args;
        const pid_t child = fork();
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage used{};
        EXPECT_EQ(wait4(child, &status, 0, &used), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
        return used.ru_maxrss;
    }
};

struct side_case {
    const char* what;
    const char* video_filter;  // makes the video's timing
};

TEST_F(SideStreams, LongAudioBesideShortOrSparseVideoIsNotHeld)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "SKIPPED: the sanitizers' own memory hides what the command holds";
#endif
    const side_case cases[] = {
        {"audio after the video's end", "null"},
        {"a gap of ten minutes in the video", "setpts='if(gte(N,25),PTS+590/TB,PTS)'"},
    };
    for (const side_case& c : cases) {
        const std::string in = path("in.mkv"), video = path("video.mkv");
        ASSERT_EQ(shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=64x48:r=25:d=2 -f lavfi -i "
                        "sine=r=48000:d=600 -filter:v \"" +
                        std::string(c.video_filter) + "\" -fps_mode passthrough -c:v ffv1 -c:a pcm_s16le " + in +
                        " && ffmpeg -nostdin -v error -y -i " + in + " -an -c copy " + video)
                      .status,
                  0)
            << c.what;
        const long alone = peak_kb(video + " " + path("alone.mkv"));
        const long with_audio = peak_kb(in + " " + path("out.mkv"));
        EXPECT_LT(with_audio - alone, MOST_ADDED_KB)
            << c.what << ": " << with_audio << " kB with the audio, " << alone << " kB without";
        // Every audio packet is written.
        shell("ffprobe -v error -select_streams a -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " +
              in + " > " + path("in.count") +
              " && ffprobe -v error -select_streams a -count_packets -show_entries "
              "stream=nb_read_packets -of csv=p=0 " +
              path("out.mkv") + " > " + path("out.count"));
        EXPECT_EQ(read(path("out.count")), read(path("in.count"))) << c.what;
        fs::remove(path("out.mkv"));
        fs::remove(path("alone.mkv"));
    }
}

}  // namespace

// The command never loses or silently replaces a user's file: links to the input, existing
// outputs, Ctrl-C and SIGTERM mid-run, inputs cut short (with --strict), comparison pictures in the wrong place.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "tests/tool/command_fixture.h"

extern char** environ;

namespace {

class FileSafety : public command_fixture {
protected:
    std::string clip;  // a small YUV4MPEG2 clip, in.y4m
    void SetUp() override
    {
        command_fixture::SetUp();
        clip = make_clip("in.y4m", 32, 24, "C420jpeg", 6);
    }
    static mode_t permissions(const std::string& file)
    {
        struct stat st {};
        stat(file.c_str(), &st);
        return st.st_mode & 07777;
    }
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().find(".partial-") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
};

TEST_F(FileSafety, AnOutputThatIsTheInputIsRefusedWhateverItsName)
{
    const std::string original = read(clip);
    fs::create_symlink("in.y4m", path("link.y4m"));
    for (const std::string& output : {clip, path("link.y4m"), path("./in.y4m")}) {
        for (const char* overwrite : {"", "-y "}) {
            const outcome o = sorvane(std::string("--quiet ") + overwrite + clip + " " + output);
            EXPECT_EQ(o.status, 1) << output;
            EXPECT_NE(o.err.find("is the input"), std::string::npos) << o.err;
            EXPECT_EQ(read(clip), original) << output;
        }
    }
    EXPECT_TRUE(fs::is_symlink(path("link.y4m")));
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(FileSafety, AnExistingFileIsReplacedOnlyWhenAskedKeepingItsPermissions)
{
    std::ofstream(path("out.y4m")) << "precious";
    fs::permissions(path("out.y4m"), fs::perms(0640));
    const outcome refused = sorvane("--quiet " + clip + " " + path("out.y4m"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("exists; add -y (--overwrite)"), std::string::npos) << refused.err;
    EXPECT_EQ(read(path("out.y4m")), "precious");

    const outcome replaced = sorvane("--quiet --overwrite " + clip + " " + path("out.y4m"));
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(read(path("out.y4m")).compare(0, 9, "YUV4MPEG2"), 0);
    EXPECT_EQ(permissions(path("out.y4m")), 0640u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{});

    // A file the user may not write is not replaced either. Root may write anything, so the
    // command runs as nobody, who may read the clip and not write the file.
    fs::permissions(path("out.y4m"), fs::perms(0444));
    fs::permissions(dir, fs::perms(0777));
    const std::string before = read(path("out.y4m"));
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const outcome read_only = shell(as_user + SORVANE_COMMAND + " --quiet -y " + clip + " " + path("out.y4m"));
    EXPECT_EQ(read_only.status, 1);
    EXPECT_NE(read_only.err.find("cannot replace"), std::string::npos) << read_only.err;
    EXPECT_EQ(read(path("out.y4m")), before);
}

TEST_F(FileSafety, ALinkIsFollowedToTheFileItNames)
{
    fs::create_directories(path("elsewhere"));
    std::ofstream(path("elsewhere/target.y4m")) << "old";
    fs::create_symlink("elsewhere/target.y4m", path("link.y4m"));
    EXPECT_EQ(sorvane("--quiet " + clip + " " + path("link.y4m")).status, 1) << "exists: not without -y";
    EXPECT_EQ(read(path("elsewhere/target.y4m")), "old");

    ASSERT_EQ(sorvane("--quiet -y " + clip + " " + path("link.y4m")).status, 0);
    EXPECT_TRUE(fs::is_symlink(path("link.y4m"))) << "the link stays a link";
    EXPECT_EQ(read(path("elsewhere/target.y4m")).compare(0, 9, "YUV4MPEG2"), 0);

    fs::create_symlink("nowhere.y4m", path("dangling.y4m"));
    const outcome dangling = sorvane("--quiet -y " + clip + " " + path("dangling.y4m"));
    EXPECT_EQ(dangling.status, 1);
    EXPECT_NE(dangling.err.find("a link to a file that does not exist"), std::string::npos) << dangling.err;
    EXPECT_FALSE(fs::exists(path("nowhere.y4m")));
}

struct signal_case {
    int signal;
    int status;
    const char* name;
};

// The input is a pipe that stays open with no more frames: the command is blocked reading it
// when the signal comes, the hardest moment to stop cleanly.
TEST_F(FileSafety, ASignalMidRunStopsCleanlyAndLeavesNothingBehind)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    for (const signal_case c : {signal_case{SIGINT, 130, "SIGINT"}, signal_case{SIGTERM, 143, "SIGTERM"}}) {
        const std::string fifo = path("input.fifo");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string line = std::string("exec ") + SORVANE_COMMAND + " " + fifo + " " + path("out.y4m") + " 2> " +
                                 path("stderr.txt");
        const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        // Opened without blocking, so that a command that never reads cannot hang the test.
        int fd = -1;
        for (int i = 0; i < 400 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_GE(fd, 0) << c.name << ": the command never opened its input";
        fcntl(fd, F_SETFL, 0);
        ASSERT_EQ(write(fd, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
        // Wait until frames have been written under the temporary name.
        for (int i = 0; i < 200; ++i) {
            const auto files = leftovers();
            if (!files.empty() && fs::file_size(files[0]) > 10000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(leftovers().empty()) << c.name << ": the run never got going";
        ASSERT_EQ(kill(pid, c.signal), 0);
        int raw = 0;
        for (int i = 0; i < 400 && waitpid(pid, &raw, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        close(fd);
        ASSERT_TRUE(WIFEXITED(raw)) << c.name << ": the command did not stop by itself";
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;
        const std::string err = read(path("stderr.txt"));
        EXPECT_NE(err.find(std::string("stopped by ") + c.name), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << c.name;
    }
}

TEST_F(FileSafety, AnInputCutShortFailsWithStrictAndKeepsWhatWasWritten)
{
    const std::string whole = path("whole.mkv");
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -t 2.4 -c:v ffv1 " + whole).status, 0);
    const std::string data = read(whole);
    std::ofstream(path("cut.mkv"), std::ios::binary) << data.substr(0, data.size() / 2);
    const outcome o = sorvane("--quiet --strict " + path("cut.mkv") + " " + path("out.y4m"));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("of the 2.40 s it announces"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    const size_t at = o.err.find("the frames written so far are in ");
    ASSERT_NE(at, std::string::npos) << o.err;
    const std::string kept = o.err.substr(at + 33, o.err.size() - at - 34);
    const std::string written = read(kept);
    EXPECT_GT(std::count(written.begin(), written.end(), 'F'), 0);
    EXPECT_FALSE(fs::exists(path("out.y4m")));

    EXPECT_EQ(sorvane("--quiet " + whole + " " + path("whole.y4m")).status, 0) << "the whole file is complete";
}

struct compare_case {
    const char* what;
    std::string args;
    const char* message;
};

TEST_F(FileSafety, AComparisonPictureThatCannotBeWrittenIsRefusedFirst)
{
    const compare_case cases[] = {
        {"beyond the output", "--compare 6 " + path("c.png"), "the output has no such frame"},
        {"outside the range", "--range 2:4 --compare 4 " + path("c.png"), "the output has no such frame"},
        {"no such folder", "--compare 1 " + path("none/c.png"), "there is no folder"},
        {"the output", "--compare 1 " + path("out.y4m"), "is the output"},
        {"the input", "--compare 1 " + clip, "is the input"},
        {"standard output", "--compare 1 -", "needs a file name"},
    };
    const std::string original = read(clip);
    for (const compare_case& c : cases) {
        const outcome o = sorvane("--quiet " + c.args + " " + clip + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(read(clip), original);
}

}  // namespace

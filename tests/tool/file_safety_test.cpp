// The command never loses or silently replaces a user's file: links to the input, existing
// outputs, Ctrl-C and SIGTERM mid-run, inputs cut short (with --strict), comparison pictures in the wrong place.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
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
    // The child's status once it ends within `ticks` of 25 ms; else it is killed, and the status
    // says so.
    static int wait_briefly(pid_t pid, int ticks)
    {
        int raw = 0;
        for (int i = 0; i < ticks; ++i) {
            if (waitpid(pid, &raw, WNOHANG) == pid)
                return raw;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
        return raw;
    }
    std::vector<std::string> leftovers(const std::string& folder = "") const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder.empty() ? dir.string() : folder))
            if (entry.path().filename().string().find(".partial-") != std::string::npos)
                found.push_back(entry.path().string());
        return found;
    }
    // The command reading `frames` from a pipe that then stays open, writing `output` (its
    // messages into stderr.txt); the pipe's writing end is `fd`, -1 when never opened.
    pid_t start_on_pipe(const std::string& frames, const std::string& options, const std::string& output, int& fd)
    {
        const std::string fifo = path("input.fifo");
        fs::remove(fifo);
        fd = -1;
        if (mkfifo(fifo.c_str(), 0600) != 0)
            return 0;
        const std::string line = std::string("exec ") + SORVANE_COMMAND + " " + options + " " + fifo + " " + output +
                                 " 2> " + path("stderr.txt");
        const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            return 0;
        // Opened without blocking, so that a command that never reads cannot hang the test.
        for (int i = 0; i < 400 && fd < 0; ++i) {
            fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        if (fd >= 0) {
            fcntl(fd, F_SETFL, 0);
            if (write(fd, frames.data(), frames.size()) != static_cast<ssize_t>(frames.size())) {
                close(fd);
                fd = -1;
            }
        }
        return pid;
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
    const char* output;
    bool existed;  // the output's name held a file, replaced with -y
};

// The input is a pipe that stays open with no more frames: the command is blocked reading it
// when the signal comes, the hardest moment to stop cleanly. What was done is finished as a
// whole file: under the asked name when it held no file, else under the temporary name.
TEST_F(FileSafety, ASignalMidRunFinishesTheFramesDoneAndNeverReplacesAFile)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    const signal_case cases[] = {
        {SIGINT, 130, "SIGINT", "out.y4m", false},
        {SIGTERM, 143, "SIGTERM", "out.mkv", false},
        {SIGHUP, 129, "SIGHUP", "out.mkv", true},
    };
    for (const signal_case& c : cases) {
        const std::string output = path(c.output);
        fs::remove(output);
        if (c.existed)
            std::ofstream(output) << "precious";
        int fd = -1;
        const pid_t pid = start_on_pipe(frames, "-y -c ffv1", output, fd);
        ASSERT_GT(pid, 0) << c.name;
        ASSERT_GE(fd, 0) << c.name << ": the command never took its input";
        // Wait until frames have been written under the temporary name.
        for (int i = 0; i < 200; ++i) {
            const auto files = leftovers();
            if (!files.empty() && fs::file_size(files[0]) > 10000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(leftovers().empty()) << c.name << ": the run never got going";
        ASSERT_EQ(kill(pid, c.signal), 0);
        const int raw = wait_briefly(pid, 400);
        close(fd);
        ASSERT_TRUE(WIFEXITED(raw)) << c.name << ": the command did not stop by itself";
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.name;
        // After the streams' mapping, printed before the run as FFmpeg prints it: one line.
        std::string err = read(path("stderr.txt"));
        if (err.rfind("Stream mapping:\n", 0) == 0)
            err.erase(0, err.find("sorvane: "));
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        long long done = 0;
        const size_t at = err.find(std::string("stopped by ") + c.name);
        ASSERT_NE(at, std::string::npos) << err;
        ASSERT_EQ(std::sscanf(err.c_str() + err.find(" after ", at), " after %lld frames", &done), 1) << err;
        EXPECT_GT(done, 0) << err;
        const std::string in_file = "; they are in ";
        const size_t named = err.find(in_file);
        ASSERT_NE(named, std::string::npos) << err;
        const std::string kept = err.substr(named + in_file.size(), err.find_first_of(" \n", named + in_file.size()) -
                                                                        named - in_file.size());
        if (c.existed) {
            EXPECT_EQ(read(output), "precious") << c.name;
            EXPECT_EQ(leftovers(), std::vector<std::string>{kept}) << c.name;
        } else {
            EXPECT_EQ(kept, output) << c.name;
            EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
        }
        const outcome counted = shell("ffprobe -v error -count_frames -select_streams v -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " + kept + " > " + path("count.txt"));
        ASSERT_EQ(counted.status, 0) << c.name << ": " << counted.err;
        EXPECT_EQ(std::atoll(read(path("count.txt")).c_str()), done) << c.name << ": a whole file of the frames done";
        fs::remove(kept);
    }
}

// Numbered pictures are files too: a stop finishes the picture being written, and leaves no
// temporary one behind.
TEST_F(FileSafety, ASignalMidRunLeavesNumberedPicturesWholeAndNoTemporaryOne)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    const std::string folder = path("frames");
    fs::create_directory(folder);
    int fd = -1;
    const pid_t pid = start_on_pipe(frames, "-c png", folder + "/%03d.png", fd);
    ASSERT_GT(pid, 0);
    ASSERT_GE(fd, 0) << "the command never took its input";
    const auto pictures = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    for (int i = 0; i < 200 && pictures() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_GE(pictures(), 3) << "the run never got going";
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const int raw = wait_briefly(pid, 400);
    close(fd);
    ASSERT_TRUE(WIFEXITED(raw)) << "the command did not stop by itself";
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string err = read(path("stderr.txt"));
    EXPECT_NE(err.find("; they are in " + folder + "/%03d.png"), std::string::npos) << err;
    long long done = 0;
    ASSERT_EQ(std::sscanf(err.c_str() + err.find(" after "), " after %lld frames", &done), 1) << err;
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    EXPECT_EQ(pictures(), done);
    // A whole PNG ends with its IEND chunk.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_TRUE(read(entry.path().string()).ends_with(std::string("IEND\xae\x42\x60\x82", 8))) << entry.path();
}

// The output is a pipe whose reader takes nothing: the writer is blocked on it, and the input
// is all read. The signal still ends the run at once.
TEST_F(FileSafety, AWriterBlockedOnAPipeDoesNotHoldTheStopUp)
{
    const std::string in = make_clip("many.y4m", 64, 48, "C420jpeg", 60);
    const std::string fifo = path("output.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string line =
        std::string("exec ") + SORVANE_COMMAND + " " + in + " " + fifo + " 2> " + path("stderr.txt");
    const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    int waiting = 0;
    for (int i = 0; i < 400 && waiting < 60000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ioctl(reader, FIONREAD, &waiting);
    }
    EXPECT_GE(waiting, 60000) << "the pipe never filled";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int raw = wait_briefly(pid, 200);
    close(reader);
    ASSERT_TRUE(WIFEXITED(raw)) << "one SIGTERM did not end the run";
    EXPECT_EQ(WEXITSTATUS(raw), 143);
    EXPECT_NE(read(path("stderr.txt")).find("stopped by SIGTERM"), std::string::npos) << read(path("stderr.txt"));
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
        {"an existing picture", "--compare 1 " + path("kept.png"), "kept.png exists; add -y"},
        {"a link to another file", "--compare 1 " + path("link.png"), "link.png exists; add -y"},
        {"a folder", "--compare 1 " + path("pictures/"), "is a folder"},
        {"a folder without its slash", "--compare 1 " + path("pictures"), "is a folder"},
        {"a name that says no picture format", "--compare 1 " + path("c.xyz"), "a name that says its format"},
    };
    std::ofstream(path("kept.png")) << "kept";
    std::ofstream(path("elsewhere.png")) << "elsewhere";
    fs::create_symlink("elsewhere.png", path("link.png"));
    fs::create_directories(path("pictures"));
    const std::string original = read(clip);
    for (const compare_case& c : cases) {
        const outcome o = sorvane("--quiet " + c.args + " " + clip + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        EXPECT_FALSE(fs::exists(path("out.y4m"))) << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(read(clip), original);
    EXPECT_EQ(read(path("kept.png")), "kept");
    EXPECT_EQ(read(path("elsewhere.png")), "elsewhere");
    EXPECT_TRUE(fs::is_empty(path("pictures")));
}

TEST_F(FileSafety, AReplacedPictureIsWrittenBesideAndRenamed)
{
    std::ofstream(path("c.png")) << "old";
    fs::create_hard_link(path("c.png"), path("hard.png"));
    const outcome o = sorvane("--quiet -y --compare 1 " + path("c.png") + " " + clip + " " + path("out.y4m"));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read(path("c.png")).substr(1, 3), "PNG");
    EXPECT_EQ(read(path("hard.png")), "old") << "a new file took the name";
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

struct empty_case {
    const char* what;
    std::string command;  // the run, with -y, into out.y4m
    const char* message;
};

// A run with no frame to write is an error, and the file it would replace stays as it was.
TEST_F(FileSafety, ARunWithNoFrameToWriteFailsAndReplacesNothing)
{
    std::ofstream(path("empty.y4m")) << "YUV4MPEG2 W32 H24 F25:1 Ip A1:1 C420jpeg\n";
    const std::string cmd = std::string(SORVANE_COMMAND) + " --quiet -y ";
    const std::string out = " " + path("out.y4m");
    const empty_case cases[] = {
        {"a range past the end", cmd + "--range 6: " + clip + out,
         "--range starts at frame 6, but the input has 6 frames"},
        {"a range past the end of a pipe", "cat " + clip + " | " + cmd + "--range 9:12 -" + out,
         "--range starts at frame 9, but the input has 6 frames"},
        {"a header with no frames", cmd + path("empty.y4m") + out, "the input has no frames"},
        {"a header with no frames through a pipe", "cat " + path("empty.y4m") + " | " + cmd + "-" + out,
         "the input has no frames"},
        {"a range of no frames", cmd + "--range 2:2 " + clip + out, "holds no frame"},
        {"a time range of no frames", cmd + "--range 0.10-0.11 " + clip + out, "holds no frame"},
    };
    for (const empty_case& c : cases) {
        std::ofstream(path("out.y4m")) << "a good file";
        const outcome o = shell(c.command);
        EXPECT_EQ(o.status, 1) << c.what;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.what << ": " << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << c.what << ": " << o.err;
        EXPECT_EQ(read(path("out.y4m")), "a good file") << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
}

// The file may not grow past a few kilobytes, as on a full disk: what was begun cannot become a
// whole file, so it is removed, and the file it would replace stays.
TEST_F(FileSafety, AWriteThatFailsRemovesWhatWasBegun)
{
    // With audio, so that a write of another stream's packet may be the one that fails.
    const std::string in = path("big.mkv");
    ASSERT_EQ(shell("ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine -t 1 -c:v ffv1 "
                    "-c:a pcm_s16le " + in).status, 0);
    for (const char* output : {"out.mkv", "out.y4m"}) {
        for (const bool existed : {false, true}) {
            fs::remove(path(output));
            if (existed)
                std::ofstream(path(output)) << "precious";
            const outcome o = shell("trap '' XFSZ; ulimit -f 16; exec " + std::string(SORVANE_COMMAND) +
                                    " --quiet -y -c ffv1 " + in + " " + path(output));
            EXPECT_EQ(o.status, 1) << output;
            EXPECT_NE(o.err.find("File too large"), std::string::npos) << output << ": " << o.err;
            EXPECT_EQ(o.err.find("so far are in"), std::string::npos) << output << ": " << o.err;
            EXPECT_EQ(leftovers(), std::vector<std::string>{}) << output;
            if (existed)
                EXPECT_EQ(read(path(output)), "precious") << output;
            else
                EXPECT_FALSE(fs::exists(path(output))) << output;
        }
    }
}

TEST_F(FileSafety, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another owner";
    std::ofstream(path("out.y4m")) << "old";
    ASSERT_EQ(chown(path("out.y4m").c_str(), 65534, 65534), 0);
    const outcome o = sorvane("--quiet -y " + clip + " " + path("out.y4m"));
    ASSERT_EQ(o.status, 0) << o.err;
    struct stat st {};
    ASSERT_EQ(stat(path("out.y4m").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(read(path("out.y4m")).compare(0, 9, "YUV4MPEG2"), 0);
}

TEST_F(FileSafety, TheDemoReplacesWhatItsFolderHoldsOnlyWhenAsked)
{
    fs::create_directories(path("demo"));
    std::ofstream(path("demo/noisy.y4m")) << "mine";
    const outcome refused = shell(std::string(SORVANE_COMMAND) + " --demo " + path("demo") + " > /dev/null");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("noisy.y4m exists; add -y"), std::string::npos) << refused.err;
    EXPECT_EQ(read(path("demo/noisy.y4m")), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(path("demo")), fs::directory_iterator()), 1) << "nothing written";

    const outcome replaced = shell(std::string(SORVANE_COMMAND) + " -y --demo " + path("demo") + " > /dev/null");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(read(path("demo/noisy.y4m")).compare(0, 9, "YUV4MPEG2"), 0);
}

}  // namespace

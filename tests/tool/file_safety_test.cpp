// The command never loses or silently replaces a user's file: links to the input, existing
// outputs, Ctrl-C and SIGTERM mid-run or before it is under way, signals the caller ignores, files that
// appear at the output's name, inputs cut short (with --strict), comparison pictures in the wrong place.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/tool/command_fixture.h"

extern char** environ;

namespace {

class FileSafety : public command_fixture {
protected:
    std::string clip;  // a small YUV4MPEG2 clip, in.y4m
    // A clip longer than the steps of it that the file cache keeps: 83 MB.
    static constexpr int LONG_CLIP_FRAMES = 60;
    std::string long_clip() const { return make_clip("long.y4m", 1280, 720, "C420jpeg", LONG_CLIP_FRAMES); }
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
    // `command` is run by a shell after `prefix`.
    pid_t start_on_pipe(const std::string& frames, const std::string& options, const std::string& output, int& fd,
                        const std::string& command = SORVANE_COMMAND, const std::string& prefix = "")
    {
        const std::string fifo = path("input.fifo");
        fs::remove(fifo);
        fd = -1;
        if (mkfifo(fifo.c_str(), 0644) != 0)
            return 0;
        const std::string line =
            prefix + "exec " + command + " " + options + " " + fifo + " " + output + " 2> " + path("stderr.txt");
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

// A name as long as the folder takes (255 bytes, here with a two-byte character where the
// temporary name is cut) is written, new or replaced, and nothing is left beside it.
TEST_F(FileSafety, ANameAsLongAsTheFolderTakesIsWritten)
{
    const std::string name = std::string(238, 'a') + "\xC3\xA9" + std::string(11, 'b') + ".y4m";
    ASSERT_EQ(name.size(), 255U);
    for (const char* overwrite : {"", "-y "}) {
        const outcome o = sorvane(std::string("--quiet ") + overwrite + clip + " " + path(name));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(read(path(name)).substr(0, 9), "YUV4MPEG2");
    }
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
        // YUV4MPEG2 is not encoded, and takes no encoder.
        const bool encoded = std::string(c.output).ends_with(".mkv");
        const pid_t pid = start_on_pipe(frames, encoded ? "-y -c ffv1" : "-y", output, fd);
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
        // Found only when it is written, with the system's reason.
        {"a full disk", "--compare 1 " + path("full.png"),
         "the comparison picture could not be written: cannot write output: No space left"},
    };
    fs::create_symlink("/dev/full", path("full.png"));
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
            const std::string codec = std::string(output).ends_with(".mkv") ? "-c ffv1 " : "";
            const outcome o = shell("trap '' XFSZ; ulimit -f 16; exec " + std::string(SORVANE_COMMAND) +
                                    " --quiet -y " + codec + in + " " + path(output));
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

// The line after "stopped by": the frames done, and what it says of the output.
long long frames_in(const std::string& err)
{
    long long done = -1;
    const size_t at = err.find(" after ");
    if (at != std::string::npos)
        std::sscanf(err.c_str() + at, " after %lld frames", &done);
    return done;
}

long long frames_of_y4m(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long long frames = 0;
    for (size_t at = data.find("FRAME"); at != std::string::npos; at = data.find("FRAME", at + 5))
        ++frames;
    return frames;
}

struct unfinishable_case {
    const char* what;
    std::string command;
    std::string options;
    const char* output;
    const char* message;
    bool output_kept;       // the frames done are under the output's name
    std::string meanwhile;  // a shell command run before the signal
};

// What fails while a stop finishes the output still ends the run as a stop: with the signal's
// status and one line, and with nothing left under a temporary name.
TEST_F(FileSafety, AStopThatCannotFinishEndsAsAStopAndLeavesNothingUnfinished)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    const unfinishable_case cases[] = {
        // The picture cannot be put in place: its folder goes, or its name becomes a folder.
        {"the picture's folder", SORVANE_COMMAND, "--compare 1 " + path("pictures/c.png"), "out.y4m",
         "; the comparison picture could not be written: cannot move", true, "rm -r " + path("pictures")},
        {"the picture's name", SORVANE_COMMAND, "-y --compare 1 " + path("pictures/c.png"), "out.y4m",
         "; the comparison picture could not be written: cannot move", true, "mkdir " + path("pictures/c.png")},
        // A muxer whose last step throws what is not the command's own error.
        {"the muxer's finish", SORVANE_FINISH_THROWS_COMMAND, "-c ffv1", "out.mkv", "; nothing was written to", false,
         "true"},
    };
    for (const unfinishable_case& c : cases) {
        fs::create_directories(path("pictures"));
        int fd = -1;
        const pid_t pid = start_on_pipe(frames, c.options, path(c.output), fd, c.command);
        ASSERT_GT(pid, 0) << c.what;
        ASSERT_GE(fd, 0) << c.what << ": the command never took its input";
        for (int i = 0; i < 200; ++i) {
            const auto files = leftovers();
            if (!files.empty() && fs::file_size(files[0]) > 10000)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ASSERT_FALSE(leftovers().empty()) << c.what << ": the run never got going";
        ASSERT_EQ(shell(c.meanwhile).status, 0) << c.what;
        ASSERT_EQ(kill(pid, SIGINT), 0);
        const int raw = wait_briefly(pid, 400);
        close(fd);
        const std::string err = read(path("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(raw)) << c.what << ": " << err;
        EXPECT_EQ(WEXITSTATUS(raw), 130) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_NE(err.find("stopped by SIGINT"), std::string::npos) << c.what << ": " << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
        if (fs::exists(path("pictures"))) {
            EXPECT_EQ(leftovers(path("pictures")), std::vector<std::string>{}) << c.what;
        }
        fs::remove_all(path("pictures"));
        if (c.output_kept)
            EXPECT_EQ(frames_of_y4m(path(c.output)), frames_in(err)) << c.what;
        else
            EXPECT_FALSE(fs::exists(path(c.output))) << c.what;
        fs::remove(path(c.output));
    }
}

// The process may start its reader and not its writer (a limit on the user's threads): the
// reader is stopped, and the run fails, or stops on a signal, as any other run does.
TEST_F(FileSafety, AWriterThatCannotStartEndsTheRunWithTheReaderItStarted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "SKIPPED: only root may run the command as a user of no other process";
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 8));
    const std::string header = frames.substr(0, frames.find('\n') + 1);
    fs::permissions(dir, fs::perms(0777));
    // A user no other process runs as, so that the limit counts the command's threads alone.
    const std::string user = std::to_string(60000 + getpid() % 5000);
    const std::string as_user = "setpriv --reuid=" + user + " --regid=" + user + " --clear-groups ";
    // Waiting for the header, it has every thread it has before the run: one more may start.
    int fd = -1;
    pid_t pid = start_on_pipe("", "--quiet", path("out.y4m"), fd, as_user + SORVANE_COMMAND);
    ASSERT_GT(pid, 0);
    ASSERT_GE(fd, 0) << "the command never took its input";
    const auto threads =
        std::distance(fs::directory_iterator("/proc/" + std::to_string(pid) + "/task"), fs::directory_iterator());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(fd);
    const std::string limited = "prlimit --nproc=" + std::to_string(threads + 1) + " " + as_user + SORVANE_COMMAND;
    for (const bool stopped : {false, true}) {
        pid = start_on_pipe("", "--quiet", path("out.y4m"), fd, limited);
        ASSERT_GT(pid, 0);
        ASSERT_GE(fd, 0) << "the command never took its input";
        const std::string given = stopped ? header : frames;
        ASSERT_EQ(write(fd, given.data(), given.size()), static_cast<ssize_t>(given.size()));
        if (stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, SIGINT);
        } else {
            close(fd);
        }
        const int raw = wait_briefly(pid, 400);
        if (stopped)
            close(fd);
        const std::string err = read(path("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(raw)) << err;
        EXPECT_EQ(WEXITSTATUS(raw), stopped ? 130 : 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(stopped ? "nothing was written to" : "cannot start a thread"), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(path("out.y4m")));
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
}

struct ignored_case {
    const char* what;
    std::string prefix, command;
    int signal;
};

// As FFmpeg's command: a signal the caller ignores (nohup, a script's trap, a background job of
// a shell without job control) does not stop the run.
TEST_F(FileSafety, ASignalTheCallerIgnoresDoesNotStopTheRun)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    const std::string command = SORVANE_COMMAND;
    const ignored_case cases[] = {
        {"nohup", "exec < /dev/null > /dev/null; ", "nohup " + command, SIGHUP},
        {"SIGINT trapped", "trap '' INT; ", command, SIGINT},
        {"SIGTERM trapped", "trap '' TERM; ", command, SIGTERM},
    };
    for (const ignored_case& c : cases) {
        fs::remove(path("out.y4m"));
        int fd = -1;
        const pid_t pid = start_on_pipe(frames, "--quiet", path("out.y4m"), fd, c.command, c.prefix);
        ASSERT_GT(pid, 0) << c.what;
        ASSERT_GE(fd, 0) << c.what << ": the command never took its input";
        for (int i = 0; i < 200 && leftovers().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_EQ(kill(pid, c.signal), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        close(fd);
        const int raw = wait_briefly(pid, 400);
        const std::string err = read(path("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(raw)) << c.what << ": " << err;
        EXPECT_EQ(WEXITSTATUS(raw), 0) << c.what << ": " << err;
        EXPECT_EQ(frames_of_y4m(path("out.y4m")), 40) << c.what;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    }
}

// Before the run is under way (the demo making its clips, the command opening its comparison
// picture, here a FIFO no one reads), a signal ends the process at once, and what was begun goes.
TEST_F(FileSafety, AStopBeforeTheRunIsUnderWayLeavesNoTemporaryFile)
{
    for (const bool demo : {true, false}) {
        const std::string folder = path("demo");
        fs::create_directories(folder);
        pid_t pid = 0;
        int fd = -1;
        if (demo) {
            const std::string line =
                std::string("exec ") + SORVANE_COMMAND + " --demo " + folder + " > /dev/null 2> " + path("stderr.txt");
            const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
            ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        } else {
            ASSERT_EQ(mkfifo(path("c.png").c_str(), 0600), 0);
            pid = start_on_pipe(read(clip), "--compare 1 " + path("c.png"), path("out.y4m"), fd);
            ASSERT_GT(pid, 0);
        }
        const std::string where = demo ? folder : dir.string();
        for (int i = 0; i < 5000 && leftovers(where).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(leftovers(where).empty()) << demo << ": nothing was begun";
        ASSERT_EQ(kill(pid, SIGINT), 0);
        const int raw = wait_briefly(pid, 400);
        if (fd >= 0)
            close(fd);
        const std::string err = read(path("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(raw)) << demo << ": " << err;
        EXPECT_EQ(WEXITSTATUS(raw), 130) << demo << ": " << err;
        EXPECT_NE(err.find("stopped by SIGINT"), std::string::npos) << demo << ": " << err;
        EXPECT_EQ(leftovers(where), std::vector<std::string>{}) << demo;
        EXPECT_FALSE(fs::exists(path("out.y4m")));
    }
}

struct appearing_case {
    const char* what;
    const char* options;
    bool stopped;  // by SIGINT, else by the end of the input
    int status;
    bool replaced;
};

// Another program (or a second sorvane) makes a file at the output's name during the run. Without
// -y it stays, and the output is kept under the temporary name the one line gives.
TEST_F(FileSafety, AFileThatAppearsDuringTheRunIsReplacedOnlyWithY)
{
    const std::string frames = read(make_clip("many.y4m", 64, 48, "C420jpeg", 40));
    const appearing_case cases[] = {
        {"at the end", "--quiet", false, 1, false},
        {"at a stop", "", true, 130, false},
        {"with -y", "--quiet -y", false, 0, true},
    };
    for (const appearing_case& c : cases) {
        fs::remove(path("out.y4m"));
        int fd = -1;
        const pid_t pid = start_on_pipe(frames, c.options, path("out.y4m"), fd);
        ASSERT_GT(pid, 0) << c.what;
        ASSERT_GE(fd, 0) << c.what << ": the command never took its input";
        for (int i = 0; i < 200 && leftovers().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        ASSERT_FALSE(leftovers().empty()) << c.what << ": the run never got going";
        std::ofstream(path("out.y4m")) << "theirs";
        // The input stays open until a stop has ended the run, else it ends with the input.
        if (c.stopped)
            kill(pid, SIGINT);
        else
            close(fd);
        const int raw = wait_briefly(pid, 400);
        if (c.stopped)
            close(fd);
        // After the streams' mapping, printed before the run unless --quiet.
        std::string err = read(path("stderr.txt"));
        if (err.rfind("Stream mapping:\n", 0) == 0)
            err.erase(0, err.find("sorvane: "));
        ASSERT_TRUE(WIFEXITED(raw)) << c.what << ": " << err;
        EXPECT_EQ(WEXITSTATUS(raw), c.status) << c.what << ": " << err;
        if (c.replaced) {
            EXPECT_EQ(frames_of_y4m(path("out.y4m")), 40) << c.what;
            EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
            continue;
        }
        EXPECT_TRUE(read(path("out.y4m")) == "theirs") << c.what;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
        EXPECT_NE(err.find(path("out.y4m") + " appeared during the run"), std::string::npos) << c.what << ": " << err;
        const auto kept = leftovers();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_NE(err.find(kept[0]), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(frames_of_y4m(kept[0]), c.stopped ? frames_in(err) : 40) << c.what;
        fs::remove(kept[0]);
    }
}

// A file that has its name is on the disk: it is flushed before the rename, its folder after,
// and only then does the run end (a power cut just after could otherwise leave it empty).
TEST_F(FileSafety, TheOutputIsFlushedBeforeItTakesItsNameAndItsFolderAfter)
{
    for (const char* overwrite : {"", "-y "}) {
        fs::remove(path("out.y4m"));
        if (*overwrite)
            std::ofstream(path("out.y4m")) << "old";
        // LeakSanitizer's own tracing of the threads cannot run under strace.
        const outcome o = shell("ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0 strace -f -y -o " + path("trace.txt") +
                                " -e trace=fsync,fdatasync,rename,renameat,renameat2,link,linkat " + SORVANE_COMMAND +
                                " --quiet " + overwrite + clip + " " + path("out.y4m"));
        ASSERT_EQ(o.status, 0) << overwrite << o.err;
        std::ifstream trace(path("trace.txt"));
        std::vector<std::string> calls;
        for (std::string line; std::getline(trace, line);)
            calls.push_back(line);
        const auto first = [&](auto matches) {
            return std::find_if(calls.begin(), calls.end(), matches) - calls.begin();
        };
        const auto named = [](const std::string& line) {
            return line.find("rename") != std::string::npos || line.find("link") != std::string::npos;
        };
        const auto file_flushed = first([](const std::string& line) {
            return line.find("fsync(") != std::string::npos && line.find("out.y4m.partial-") != std::string::npos &&
                   line.find("= 0") != std::string::npos;
        });
        const auto renamed = first([&](const std::string& line) {
            return named(line) && line.find("out.y4m.partial-") != std::string::npos &&
                   line.find("= 0") != std::string::npos;
        });
        const auto folder_flushed = first([&](const std::string& line) {
            return line.find("fsync(") != std::string::npos &&
                   line.find("<" + dir.string() + ">") != std::string::npos && line.find("= 0") != std::string::npos;
        });
        const auto count = static_cast<long>(calls.size());
        EXPECT_LT(file_flushed, renamed) << overwrite << read(path("trace.txt"));
        EXPECT_LT(renamed, folder_flushed) << overwrite << read(path("trace.txt"));
        EXPECT_LT(folder_flushed, count) << overwrite << read(path("trace.txt"));
        EXPECT_EQ(frames_of_y4m(path("out.y4m")), 6) << overwrite;
    }
}

// Bytes of `file` the file cache holds.
long long cached_bytes(const std::string& file)
{
    const int fd = open(file.c_str(), O_RDONLY);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return -1;
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<size_t>((st.st_size + page - 1) / page));
    const int status = mincore(map, static_cast<size_t>(st.st_size), resident.data());
    munmap(map, static_cast<size_t>(st.st_size));
    if (status != 0)
        return -1;
    return page * std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; });
}

// A long output is let go of by the file cache as it reaches the disk: it holds a few steps of
// memory (some tens of MiB), not as much as the output, and comes out whole.
TEST_F(FileSafety, ALongOutputLeavesTheFileCacheAsItReachesTheDisk)
{
    struct statfs folder {};
    ASSERT_EQ(statfs(dir.c_str(), &folder), 0);
    if (folder.f_type == TMPFS_MAGIC || folder.f_type == RAMFS_MAGIC)
        GTEST_SKIP() << "SKIPPED: the test folder is in memory, whose pages are the file itself";
    const std::string input = long_clip();
    const outcome o = sorvane("--quiet " + input + " " + path("out.y4m"));
    ASSERT_EQ(o.status, 0) << o.err;
    // Before anything reads it back. Without letting go, every page written stays cached.
    const long long cached = cached_bytes(path("out.y4m"));
    if (cached < 0)
        GTEST_SKIP() << "SKIPPED: the file cache cannot be asked here (mincore)";
    EXPECT_LE(cached, 48LL << 20) << cached << " bytes cached";
    EXPECT_EQ(fs::file_size(path("out.y4m")), fs::file_size(input));
    EXPECT_EQ(frames_of_y4m(path("out.y4m")), LONG_CLIP_FRAMES);
}

// A disk that refuses what was written says so once, when the writing back is waited for (a
// flush after that finds nothing to report): the run fails there, the name stays free, and a
// file being replaced stays as it was.
TEST_F(FileSafety, AWritingBackTheDiskRefusesFailsTheRunAndReplacesNothing)
{
    const std::string input = long_clip();
    for (const char* overwrite : {"", "-y "}) {
        fs::remove(path("out.y4m"));
        if (*overwrite)
            std::ofstream(path("out.y4m")) << "theirs";
        // ASan's runtime is not the first library when another is preloaded; that is the point here.
        const outcome o = shell("ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" LD_PRELOAD=" +
                                std::string(SORVANE_FAILING_WRITE_BACK) + " " + SORVANE_COMMAND + " --quiet " +
                                overwrite + input + " " + path("out.y4m"));
        EXPECT_EQ(o.status, 1) << overwrite << o.err;
        EXPECT_EQ(o.err, "sorvane: cannot write output: " + std::string(std::strerror(EIO)) + "\n") << overwrite;
        EXPECT_EQ(fs::exists(path("out.y4m")), *overwrite != '\0') << overwrite;
        if (*overwrite) {
            EXPECT_EQ(read(path("out.y4m")), "theirs");
        }
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << overwrite;
    }
}

}  // namespace

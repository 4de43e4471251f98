// Every allocation FFmpeg's libraries make while the command opens and reads an input file, a
// pipe, and opens and writes an output, failed in turn (one run for each): the run either goes
// on without what failed or ends with one line saying why, never with a crash, a double free
// or (under LeakSanitizer) a leak, and a run that failed leaves no file behind.
#include <algorithm>
#include <set>

#include "tests/tool/command_fixture.h"

namespace {

struct open_case {
    const char* what;
    const char* input;   // given to the command as the input: a file, or standard input
    const char* output;  // its output, in the test's folder
};

void PrintTo(const open_case& c, std::ostream* out)
{
    *out << c.what;
}

class AllocationFailure : public command_fixture, public ::testing::WithParamInterface<open_case> {};

TEST_P(AllocationFailure, EachFailedAllocationEndsTheRunCleanly)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "SKIPPED: allocation failures are a memory check, left to the other builds";
#endif
    const open_case& c = GetParam();
    ASSERT_EQ(shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=s=64x48:r=25:d=0.08 -f lavfi -i sine=d=0.08 "
                    "-c:v ffv1 -c:a flac -shortest " +
                    path("in.mkv"))
                  .status,
              0);
    make_clip("in.y4m", 64, 48, "C420jpeg", 2);
    const std::set<fs::path> inputs{path("in.mkv"), path("in.y4m")};
    const std::string output = path(c.output);
    // ASan's runtime is not the first library when another is preloaded; that is the point here.
    const auto command = [&](long fail_at) {
        return "cd " + dir.string() + " && SORVANE_FAIL_ALLOCATION=" + std::to_string(fail_at) +
               " ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:verify_asan_link_order=0\" LD_PRELOAD=" + SORVANE_FAILING_ALLOCATOR +
               " SORVANE_ALLOCATIONS_SEEN=" + path("seen") + " " + SORVANE_COMMAND + " --quiet " + c.input + " " +
               output;
    };
    ASSERT_EQ(shell(command(0)).status, 0);
    const long calls = std::atol(read(path("seen")).c_str());
    ASSERT_GT(calls, 10) << "the allocator was not preloaded";
    for (long n = 1; n <= calls; ++n) {
        fs::remove(output);
        const outcome o = shell(command(n));
        ASSERT_TRUE(o.status == 0 || o.status == 1) << c.what << ", allocation " << n << ": " << o.err;
        EXPECT_EQ(fs::exists(output), o.status == 0) << c.what << ", allocation " << n << ": " << o.err;
        if (o.status == 1) {
            EXPECT_EQ(o.err.rfind("sorvane: ", 0), 0U) << c.what << ", allocation " << n << ": " << o.err;
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1)
                << c.what << ", allocation " << n << ": " << o.err;
        }
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_TRUE(inputs.count(entry.path()) || entry.path() == output ||
                        entry.path().filename() == "stderr.txt" || entry.path().filename() == "seen")
                << c.what << ", allocation " << n << " left " << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(OpeningAndWriting, AllocationFailure,
                         ::testing::Values(open_case{"a file", "in.mkv", "out.y4m"},
                                           open_case{"a pipe", "- < in.mkv", "out.y4m"},
                                           open_case{"an output", "in.y4m", "out.mkv"}),
                         [](const auto& p) { return std::to_string(p.index); });

}  // namespace

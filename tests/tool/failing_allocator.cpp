// Preloaded into the command by the allocation tests: FFmpeg's allocator fails at its N-th call
// (SORVANE_FAIL_ALLOCATION=N), and the number of calls made is written at exit to the file
// SORVANE_ALLOCATIONS_SEEN names, so that a test can fail each of them in turn.
#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<long> calls = 0;

const long fail_at = [] {
    const char* n = std::getenv("SORVANE_FAIL_ALLOCATION");
    return n ? std::atol(n) : 0L;
}();

using allocator = void* (*)(size_t);

allocator real(const char* name)
{
    return reinterpret_cast<allocator>(dlsym(RTLD_NEXT, name));
}

struct calls_report {
    ~calls_report()
    {
        const char* name = std::getenv("SORVANE_ALLOCATIONS_SEEN");
        if (std::FILE* out = name ? std::fopen(name, "w") : nullptr) {
            std::fprintf(out, "%ld\n", calls.load());
            std::fclose(out);
        }
    }
} report;

}  // namespace

extern "C" void* av_malloc(size_t size)
{
    static const allocator next = real("av_malloc");
    return ++calls == fail_at ? nullptr : next(size);
}

extern "C" void* av_mallocz(size_t size)
{
    static const allocator next = real("av_mallocz");
    return ++calls == fail_at ? nullptr : next(size);
}

// The operating-system probe: run one SSE instruction and see whether it faults. POSIX has no
// structured exceptions, so the guard is a signal handler that jumps back out of the probe.
#include <csetjmp>
#include <csignal>

#include "cpu/cpu_level.h"

namespace {

sigjmp_buf probe_escape;

void leave_probe(int)
{
    siglongjmp(probe_escape, 1);
}

// Every signal an instruction can raise counts as "does not run".
constexpr int GUARDED_SIGNALS[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};

}  // namespace

bool os_supports_sse()
{
    constexpr int n = sizeof GUARDED_SIGNALS / sizeof GUARDED_SIGNALS[0];
    struct sigaction guard {}, previous[n];
    guard.sa_handler = leave_probe;
    sigemptyset(&guard.sa_mask);
    for (int i = 0; i < n; ++i)
        sigaction(GUARDED_SIGNALS[i], &guard, &previous[i]);

    volatile bool runs = false;
    if (sigsetjmp(probe_escape, 1) == 0) {  // 1: the signal mask comes back on the way out
#ifdef __SSE__
        __asm__ volatile("xorps %%xmm0, %%xmm0" ::: "xmm0");
#else
        __asm__ volatile("xorps %xmm0, %xmm0");  // built without SSE, nothing is kept in xmm0
#endif
        runs = true;
    }

    for (int i = 0; i < n; ++i)
        sigaction(GUARDED_SIGNALS[i], &previous[i], nullptr);
    return runs;
}

// The operating-system probe on Windows: run one SSE instruction and see whether it faults.
// mingw has no __try, so a vectored handler stands guard over that one instruction: whatever
// it raises there is caught, noted, and execution goes on after it.
#include <windows.h>

#include "cpu/cpu_level.h"

// A function of one known instruction (xorps xmm0, xmm0: 0F 57 C0) and a return.
extern "C" void sse_probe() __asm__("sorvane_sse_probe");
__asm__(".text\n"
        "sorvane_sse_probe:\n"
        "    .byte 0x0f, 0x57, 0xc0\n"
        "    ret\n");

namespace {

constexpr int PROBE_INSTRUCTION_BYTES = 3;
volatile LONG probe_faulted = 0;

LONG CALLBACK step_over_probe(EXCEPTION_POINTERS* e)
{
    if (e->ExceptionRecord->ExceptionAddress != reinterpret_cast<void*>(&sse_probe))
        return EXCEPTION_CONTINUE_SEARCH;
    probe_faulted = 1;
#ifdef _WIN64
    e->ContextRecord->Rip += PROBE_INSTRUCTION_BYTES;
#else
    e->ContextRecord->Eip += PROBE_INSTRUCTION_BYTES;
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool os_supports_sse()
{
    void* guard = AddVectoredExceptionHandler(1, step_over_probe);
    if (!guard)
        return false;
    probe_faulted = 0;
    sse_probe();
    RemoveVectoredExceptionHandler(guard);
    return probe_faulted == 0;
}

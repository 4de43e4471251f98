#include "cpu/x86_probe.h"

#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif

bool x86_probe::id_bit_toggles()
{
#if defined(__x86_64__) || defined(_M_X64)
    // Every x86-64 processor has the identification instruction; the flag test still runs so
    // that the path is the same one the 32-bit build takes.
    uint64_t before, after;
    __asm__ volatile(
        "pushfq\n\t"
        "pushfq\n\t"
        "popq %0\n\t"
        "movq %0, %1\n\t"
        "xorq $0x200000, %1\n\t"
        "pushq %1\n\t"
        "popfq\n\t"
        "pushfq\n\t"
        "popq %1\n\t"
        "popfq\n\t"  // the saved flags come back, ID bit included
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & FLAGS_ID_BIT) != 0;
#else
    uint32_t before, after;
    __asm__ volatile(
        "pushfl\n\t"
        "pushfl\n\t"
        "popl %0\n\t"
        "movl %0, %1\n\t"
        "xorl $0x200000, %1\n\t"
        "pushl %1\n\t"
        "popfl\n\t"
        "pushfl\n\t"
        "popl %1\n\t"
        "popfl\n\t"
        : "=&r"(before), "=&r"(after)
        :
        : "cc");
    return ((before ^ after) & FLAGS_ID_BIT) != 0;
#endif
}

cpuid_regs x86_probe::cpuid(uint32_t leaf)
{
    cpuid_regs r{};
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool x86_probe::sse_runs()
{
    return os_supports_sse();
}

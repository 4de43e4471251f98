/*
 * Checks how the processor level is chosen, first against scripted answers and then on the real
 * machine. The decision takes any probe offering the same three questions, so a fake can supply
 * the answers and log what was asked. Level 2 needs the SSE bit and a trial run that does not
 * fault, and level 1 is reached through the 3DNow! bit when SSE is absent. The real-machine tests
 * need a processor and system that run SSE.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "cpu/cpu_level.h"
#include "cpu/x86_probe.h"

namespace {

// A processor described by its answers, remembering which questions were asked.
struct cpu_answers {
    bool has_id_bit;
    uint32_t leaf1_edx;
    uint32_t max_extended;
    uint32_t ext1_edx;
    bool sse_faults;
};

struct fake_probe {
    cpu_answers answers;
    std::vector<uint32_t> leaves{};
    int os_probes = 0;

    bool id_bit_toggles() { return answers.has_id_bit; }
    cpuid_regs cpuid(uint32_t leaf)
    {
        // The log keeps the order of the questions, so asking too early, twice or needlessly fails
        // a case.
        leaves.push_back(leaf);
        if (leaf == 1)
            return {0, 0, 0, answers.leaf1_edx};
        // The highest extended leaf comes back in eax, the feature bits in edx.
        if (leaf == EXT_LEAF_MAX)
            return {answers.max_extended, 0, 0, 0};
        if (leaf == EXT_LEAF_FEATURES)
            return {0, 0, 0, answers.ext1_edx};
        return {};
    }
    bool sse_runs()
    {
        ++os_probes;
        return !answers.sse_faults;
    }
};

struct cpuid_case {
    const char* what;
    cpu_answers cpu;
    int level;
    std::vector<uint32_t> leaves_asked;
    int os_probes;
};

constexpr uint32_t MMX = 0x800000;
// Every other feature bit is set, so testing the wrong bit would show up as level 2.
constexpr uint32_t ALL_BUT_SSE = ~LEAF1_EDX_SSE;

TEST(CpuLevel, DecidedFromIdentificationAndTheOsProbe)
{
    // Where a question must not be asked, some cases still script a tempting answer: after a
    // faulting probe 3DNow! is on offer, yet the level is 0. A limit of 5 is below the extended
    // leaves only when compared unsigned; as signed numbers those leaves are negative.
    const cpuid_case cases[] = {
        {"no identification instruction", {false, LEAF1_EDX_SSE, EXT_LEAF_FEATURES, EXT1_EDX_3DNOW, false}, 0, {}, 0},
        {"SSE and the probe runs", {true, LEAF1_EDX_SSE, 0, 0, false}, 2, {1}, 1},
        {"SSE without MMX is enough", {true, LEAF1_EDX_SSE & ~MMX, 0, 0, false}, 2, {1}, 1},
        {"SSE but the probe faults", {true, LEAF1_EDX_SSE, EXT_LEAF_FEATURES, EXT1_EDX_3DNOW, true}, 0, {1}, 1},
        {"no SSE, no extended leaves", {true, ALL_BUT_SSE, EXT_LEAF_MAX, EXT1_EDX_3DNOW, false}, 0,
         {1, EXT_LEAF_MAX}, 0},
        {"extended leaf count compared unsigned", {true, 0, 5, EXT1_EDX_3DNOW, false}, 0, {1, EXT_LEAF_MAX}, 0},
        {"no SSE, 3DNow!", {true, MMX, EXT_LEAF_FEATURES, EXT1_EDX_3DNOW, false}, 1,
         {1, EXT_LEAF_MAX, EXT_LEAF_FEATURES}, 0},
        {"no SSE, no 3DNow!", {true, MMX, 0x80000008u, ~EXT1_EDX_3DNOW, false}, 0,
         {1, EXT_LEAF_MAX, EXT_LEAF_FEATURES}, 0},
    };
    for (const cpuid_case& c : cases) {
        fake_probe cpu{c.cpu};
        EXPECT_EQ(decide_cpu_level_with(cpu), c.level) << c.what;
        EXPECT_EQ(cpu.leaves, c.leaves_asked) << c.what;
        EXPECT_EQ(cpu.os_probes, c.os_probes) << c.what;
    }
}

TEST(CpuLevel, ThisMachineRunsThePipeline)
{
    EXPECT_EQ(detect_cpu_level(), 2);
    EXPECT_TRUE(os_supports_sse());
}

TEST(CpuLevel, ProbeLeavesTheIdBitAndSignalHandlersAsTheyWere)
{
    auto flags = [] {
        uintptr_t f;
#ifdef __x86_64__
        __asm__ volatile("pushfq\n\tpopq %0" : "=r"(f));
#else
        __asm__ volatile("pushfl\n\tpopl %0" : "=r"(f));
#endif
        // Arithmetic changes the other flags between two readings, so only the ID bit can be
        // compared.
        return f & FLAGS_ID_BIT;
    };
    struct sigaction before {}, after {};
    // A null new action only reads the current handler.
    sigaction(SIGILL, nullptr, &before);
    const uintptr_t id_before = flags();
    x86_probe probe;
    EXPECT_TRUE(probe.id_bit_toggles());
    EXPECT_TRUE(os_supports_sse());
    EXPECT_EQ(flags(), id_before);
    sigaction(SIGILL, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace

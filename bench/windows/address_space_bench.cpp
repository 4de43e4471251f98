// Which frame sizes the Windows plug-in filters inside one process's address space, and the
// memory it holds for them: the plug-in loaded as the editor loads it, driven by the
// editor-laid-out host. Built twice, as a program of the ordinary 2 GB address space and as
// one marked large-address-aware (4 GB under 64-bit Windows and Wine), as aviutl.exe may be.
// The host keeps two frame images besides the plug-in's memory; the editor keeps more, so
// in the editor the limit comes sooner, not later.
// Usage: address_space_bench PLUGIN.auf WIDTH HEIGHT (one size a process, so that no size
// finds address space that an earlier one left reserved)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/support/editor_host.h"

namespace {

MEMORYSTATUSEX memory_status()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    GlobalMemoryStatusEx(&status);
    return status;
}

// The memory committed in the process, as its own map tells it. (Wine reserves large ranges
// at the start and commits allocations inside them, so the reserved regions do not show them.)
double committed_megabytes()
{
    double used = 0;
    MEMORY_BASIC_INFORMATION region;
    for (char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT)
            used += region.RegionSize;
        if (static_cast<char*>(region.BaseAddress) + region.RegionSize <= at)
            break;
    }
    return used / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::printf("usage: address_space_bench PLUGIN.auf WIDTH HEIGHT\n");
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]);
    HMODULE module = LoadLibraryA(argv[1]);
    // GetProcAddress's generic pointer goes through void* to the export's real type.
    auto* get_table = module ? reinterpret_cast<void* (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "GetFilterTable")))
                             : nullptr;
    if (!get_table || w <= 0 || h <= 0) {
        std::printf("%s: no GetFilterTable, or no frame size\n", argv[1]);
        return 1;
    }
    editor_host host(get_table());
    host.geometry = {w, h, w, h};
    host.frame_n = 3;
    host.fresh_edit();
    host.init();
    const double before = committed_megabytes();
    host.proc(1);
    const double held = committed_megabytes() - before;
    const editor::pixel_yc first = host.edit[0];
    // The host's fill comes back as it went in only when the frame was not filtered.
    const bool filtered = first.y != 0x1111 || first.cb != 0x2222 || first.cr != 0x3333;
    std::printf("%5dx%-5d  address space %4.0f MB  filtered %-3s  the plug-in holds %4.0f MB\n", w, h,
                memory_status().ullTotalVirtual / 1e6, filtered ? "yes" : "no", held);
    host.exit();
    if (!host.faults.empty()) {
        std::printf("the host saw: %s\n", host.faults.front().c_str());
        return 1;
    }
    return 0;
}

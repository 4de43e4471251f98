// Writes the fixed session's output of the Linux plug-in, for the Windows build to match.
#include <dlfcn.h>

#include <cstdio>

#include "tests/windows/fixed_session.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: session_dump PLUGIN.so OUTPUT\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    // When dlopen fails, dlsym is skipped, so a missing library and a missing export end in the
    // same message.
    auto* get_table = library ? reinterpret_cast<void* (*)()>(dlsym(library, "GetFilterTable")) : nullptr;
    if (!get_table) {
        std::fprintf(stderr, "session_dump: cannot load %s\n", argv[1]);
        return 1;
    }
    const fixed_session::result session = fixed_session::run(get_table());
    // Tested before the output is opened, so a faulty session leaves an existing file untouched.
    if (!session.faults.empty()) {
        std::fprintf(stderr, "session_dump: %s\n", session.faults.front().c_str());
        return 1;
    }
    const std::vector<editor::pixel_yc>& outputs = session.outputs;
    std::FILE* out = std::fopen(argv[2], "wb");
    // fclose is reached only after a full write, and its result counts because buffered samples
    // may fail to reach the disk only then.
    if (!out || std::fwrite(outputs.data(), sizeof(editor::pixel_yc), outputs.size(), out) != outputs.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "session_dump: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

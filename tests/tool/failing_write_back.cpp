// Preloaded into the command by the file tests: the disk refuses what was written, as a thin
// device or a server out of space tells it, when the writing back is waited for.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned int flags)
{
    if (flags & SYNC_FILE_RANGE_WAIT_AFTER) {
        errno = EIO;
        return -1;
    }
    using call = int (*)(int, off64_t, off64_t, unsigned int);
    static const auto real = reinterpret_cast<call>(dlsym(RTLD_NEXT, "sync_file_range"));
    return real(fd, offset, count, flags);
}

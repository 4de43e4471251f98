#include "gst/module_copy.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>

// The module's bytes, built into the element (module_bytes.cpp), so that the one file GStreamer
// loads is the whole element.
extern "C" const unsigned char sorvane_module_bytes[];
extern "C" const unsigned char sorvane_module_end[];

namespace {

std::mutex live_mutex;
std::set<const stream_host_api*> live;  // under live_mutex

std::runtime_error failure(const std::string& what)
{
    return std::runtime_error("cannot load a copy of the filter of its own: " + what);
}

}  // namespace

std::mutex& module_copy::host_changes()
{
    static std::mutex m;
    return m;
}

std::unique_ptr<module_copy> module_copy::load()
{
    // A file of its own in memory: the dynamic loader loads a file again only under another
    // name and as another file, and this one is both, and leaves nothing on a disk.
    const int fd = memfd_create("sorvane-host", MFD_CLOEXEC);
    if (fd < 0)
        throw failure(std::string("memfd_create: ") + std::strerror(errno));
    const unsigned char* at = sorvane_module_bytes;
    while (at < sorvane_module_end) {
        const ssize_t n = write(fd, at, static_cast<size_t>(sorvane_module_end - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = errno;
            close(fd);
            throw failure(std::string("writing it: ") + std::strerror(e));
        }
        at += n;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const std::string why = dlerror();
        close(fd);
        throw failure(why);
    }
    auto* entry_point = reinterpret_cast<const stream_host_api* (*)()>(dlsym(handle, "sorvane_stream_host"));
    const stream_host_api* entry = entry_point ? entry_point() : nullptr;
    std::lock_guard lock(live_mutex);
    // The loader hands back a copy already loaded when it takes the file for one it knows:
    // that copy's globals would be shared.
    if (!entry || !live.insert(entry).second) {
        dlclose(handle);
        close(fd);
        throw failure(entry ? "the loader gave back a copy already in use" : "its entry point is missing");
    }
    return std::unique_ptr<module_copy>(new module_copy(fd, handle, entry));
}

module_copy::~module_copy()
{
    {
        std::lock_guard lock(live_mutex);
        live.erase(entry);
    }
    dlclose(handle);
    close(fd);
}

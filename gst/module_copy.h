// An element's own copy of the host module: loaded afresh from the bytes built into the
// element, under a name no other copy has, so that its globals are its own.
#ifndef SORVANE_GST_MODULE_COPY_H
#define SORVANE_GST_MODULE_COPY_H

#include <memory>
#include <mutex>
#include <string>

#include "gst/stream_host.h"

class module_copy {
public:
    // Throws std::runtime_error with one line when no copy of its own can be loaded.
    static std::unique_ptr<module_copy> load();
    ~module_copy();
    module_copy(const module_copy&) = delete;
    module_copy& operator=(const module_copy&) = delete;

    const stream_host_api& api() const { return *entry; }

    // Held around every call that starts or stops a host. The plug-in's func_init sets the
    // process's signal handlers for a moment, to probe the processor, and puts back what it
    // found: two copies probing at once could leave one copy's handler behind, pointing into a
    // copy that is later unloaded.
    static std::mutex& host_changes();

private:
    module_copy(int descriptor, void* loaded, const stream_host_api* entry_point)
        : fd(descriptor), handle(loaded), entry(entry_point)
    {
    }
    int fd;  // kept open while loaded: the loader knows the copy by this descriptor's path
    void* handle;
    const stream_host_api* entry;
};

#endif

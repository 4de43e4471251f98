// What the stand-in window system was asked, for the tests that drive the settings window
// on a system without one. Not part of the plug-in: the tests and the command link it.
#ifndef SORVANE_HOST_WINDOW_SYSTEM_STAND_IN_H
#define SORVANE_HOST_WINDOW_SYSTEM_STAND_IN_H

#include <functional>
#include <string>
#include <vector>

#include "host/interface/window_system.h"

struct window_system_call {
    std::string function;
    std::vector<std::string> text;  // string arguments, in order
    std::vector<long long> values;  // every other argument, in order, handles as numbers
    void* result;
};

extern std::vector<window_system_call> window_system_calls;

// When set, called with each call before it is recorded, on the thread that made it.
extern std::function<void(const window_system_call&)> window_system_watch;

#endif

// A self-contained demonstration: a made-up clip with noise of a known level, filtered.
#ifndef SORVANE_TOOL_DEMO_H
#define SORVANE_TOOL_DEMO_H

#include <string>

// Writes clean.y4m, noisy.y4m, filtered.y4m and compare.png into the directory and prints the
// PSNR of the noisy and the filtered clip against the clean one. Files already there are
// replaced only when `overwrite` says so. Throws tool_error.
void run_demo(const std::string& directory, bool overwrite);

#endif

// A picture of one frame before and after filtering, side by side, for choosing settings.
#ifndef SORVANE_TOOL_COMPARE_PICTURE_H
#define SORVANE_TOOL_COMPARE_PICTURE_H

#include <string>

#include "tool/video_format.h"

// Writes a PNG twice the frame's width. Throws tool_error on failure.
void write_comparison_png(const std::string& path, const video_format& f, const planar_frame& before,
                          const planar_frame& after);

#endif

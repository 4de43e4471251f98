// A picture of one frame before and after filtering, side by side, for choosing settings.
#ifndef SORVANE_TOOL_COMPARE_PICTURE_H
#define SORVANE_TOOL_COMPARE_PICTURE_H

#include <string>

#include "tool/frames/video_format.h"
#include "tool/writing/output_file.h"
#include "tool/ffmpeg/video_properties.h"

// Throws tool_error unless the name ends in a picture format this FFmpeg writes (.png, .jpg, ...).
void check_picture_name(const std::string& path);

// The picture, twice the frame's width, encoded as its name asks, its colours by the input's
// matrix and its pixels of the input's shape, as FFmpeg's command makes a picture of a frame.
// Throws tool_error on failure.
std::string comparison_picture(const std::string& path, const video_format& f, const video_properties& properties,
                               const planar_frame& before, const planar_frame& after);

// The encoded picture into its file, which then takes its name.
void write_picture(const std::string& bytes, output_file& picture);

#endif

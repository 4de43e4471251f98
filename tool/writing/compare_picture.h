// A picture of one frame before and after filtering, side by side, for choosing settings.
#ifndef SORVANE_TOOL_COMPARE_PICTURE_H
#define SORVANE_TOOL_COMPARE_PICTURE_H

#include <string>

#include "tool/frames/video_format.h"
#include "tool/writing/output_file.h"

// Throws tool_error unless the name ends in a picture format this FFmpeg writes (.png, .jpg, ...).
void check_picture_name(const std::string& path);

// The picture, twice the frame's width, encoded as its name asks. Throws tool_error on failure.
std::string comparison_picture(const std::string& path, const video_format& f, const planar_frame& before,
                               const planar_frame& after);

// The encoded picture into its file, which then takes its name.
void write_picture(const std::string& bytes, output_file& picture);

#endif

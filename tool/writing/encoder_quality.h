// --crf against what the chosen encoder takes.
#ifndef SORVANE_TOOL_ENCODER_QUALITY_H
#define SORVANE_TOOL_ENCODER_QUALITY_H

#include <string>

struct AVCodec;

// Throws tool_error, naming the encoder's range, for a value the encoder would clamp or refuse,
// and for an encoder that has no constant quality setting.
void check_crf(const AVCodec& codec, double crf);

// As the user wrote it: 18.5, 20.
std::string crf_text(double crf);

#endif

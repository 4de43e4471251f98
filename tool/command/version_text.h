// What `sorvane --version` prints.
#ifndef SORVANE_TOOL_VERSION_TEXT_H
#define SORVANE_TOOL_VERSION_TEXT_H

#include <string>

// The command's version, then each FFmpeg library it runs on, as loaded now and as built against:
// a system's libraries can be updated under the command without it being built again.
std::string version_text();

#endif

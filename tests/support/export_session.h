// The editor's export after a preview. Frames are previewed, then every picture ahead of the
// filter changes without the filter being told (an edit on the timeline, or a filter before it:
// neither calls func_update), then the editor writes a range of frames to a file. Each exported
// frame must be the reference model's filtering of the new pictures from an empty cache, with
// the fetches the model makes.
#ifndef SORVANE_TESTS_SUPPORT_EXPORT_SESSION_H
#define SORVANE_TESTS_SUPPORT_EXPORT_SESSION_H

#include <string>

// table: what the plug-in's GetFilterTable returned. Empty when every exported frame matched,
// else the first difference and the case that shows it.
std::string run_export_sessions(void* table);

#endif

// Where each setting sits in the registration table's sliders and check boxes, and so in the
// host's track and check arrays; the table itself gives their names, ranges and defaults.
#ifndef SORVANE_HOST_INTERFACE_SETTINGS_H
#define SORVANE_HOST_INTERFACE_SETTINGS_H

constexpr int TRACK_LUMA_LOW = 0;     // 輝度L: luma threshold of the low band
constexpr int TRACK_LUMA_HIGH = 1;    // 輝度H: luma threshold of the high band, doubled
constexpr int TRACK_CHROMA_LOW = 2;   // 色L: chroma threshold of the low band
constexpr int TRACK_CHROMA_HIGH = 3;  // 色H: chroma threshold of the high band
constexpr int TRACK_N = 4;

constexpr int CHECK_STRONG = 0;  // 強: the high band also averaged within each row pair
constexpr int CHECK_N = 1;

#endif

// What the filter must output, restated pixel by pixel from its definition: the padded frame
// read through its mirror tables, the field window summed term by term, each mean taken
// sample by sample. It shares no code with the plug-in, so that the two can check each other.
// It also keeps the host-visible side of the frame cache, to say which frames a call fetches.
#ifndef SORVANE_TESTS_REFERENCE_MODEL_H
#define SORVANE_TESTS_REFERENCE_MODEL_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/editor_interface.h"

struct model_call {
    int w, h, max_w, max_h;
    int frame, frame_n;
    std::array<int, 4> track;
    int check;
};

// Frame n as the host would deliver it (max_w x max_h pixels), or nothing when the fetch fails.
using model_fetch = std::function<std::optional<std::vector<editor::pixel_yc>>(int n)>;

class reference_model {
public:
    void init(bool pipeline_runs) { runs = pipeline_runs; }
    void exit();
    void update();
    // Filters `edit` in place as the plug-in must (it stays as it came when the current frame
    // is not in its slot after the fetches), and returns the frames it must fetch.
    std::vector<int> proc(const model_call& call, std::vector<editor::pixel_yc>& edit, const model_fetch& fetch);

private:
    struct band_planes {
        std::vector<editor::pixel_yc> low, high;  // aligned_h x aligned_w, interior only
    };

    band_planes split(const std::vector<editor::pixel_yc>& image, const model_call& call) const;
    const band_planes& slot(int s) const;

    bool runs = false;
    int aw = -1, ah = -1;
    std::array<long long, 5> tags{-1, -1, -1, -1, -1};
    std::array<std::optional<band_planes>, 5> slots;  // empty: never prepared since allocation
    band_planes zero;
};

// Where a call's fetches and output image (rows of max_w pixels) differ from the model's: empty
// when they agree, else the fetches side by side or the first pixel that differs.
std::string difference_from_model(const std::vector<int>& fetches, const std::vector<int>& expected_fetches,
                                  const std::vector<editor::pixel_yc>& edit,
                                  const std::vector<editor::pixel_yc>& expected, int max_w);

#endif

// A host for tests: owns a clip, hands out its frames through get_ycp_filtering, records every
// fetch, and calls the plug-in's callbacks as the editor does. Every image it hands over is a
// fresh allocation of exactly max_w x max_h pixels, so a sanitizer sees any stray access.
#ifndef SORVANE_TESTS_TEST_HOST_H
#define SORVANE_TESTS_TEST_HOST_H

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "host/filter.h"

struct host_geometry {
    int w, h, max_w, max_h;
};

class test_host {
public:
    explicit test_host(FILTER_DLL* table);
    ~test_host();
    test_host(const test_host&) = delete;
    test_host& operator=(const test_host&) = delete;

    // Fills frame n of the clip, max_w x max_h pixels, as the host would deliver it.
    std::function<void(int n, PIXEL_YC* image)> paint;

    host_geometry geometry{16, 8, 16, 8};
    int frame_n = 10;
    std::set<int> failing;    // frames the host does not deliver
    std::vector<int> fetches; // every frame asked for, in order
    int track[4] = {5, 5, 5, 5};
    int check[1] = {0};
    int active = 1;           // what is_filter_active answers once `answers` is used up
    std::vector<int> answers; // is_filter_active's next answers, in order
    int window_updates = 0;

    FILTER filter{};
    EXFUNC exfunc{};
    FILTER_DLL* table;

    // The output image the next proc() filters in place: max_w x max_h pixels.
    std::vector<PIXEL_YC> edit;

    // Makes edit the right size for the geometry and fills it with a recognisable pattern.
    void fresh_edit();
    BOOL init();
    BOOL exit();
    BOOL update();
    // Runs func_proc on `edit` for the given frame; edit must already hold max_w x max_h pixels.
    BOOL proc(int frame);
    // Same, on a caller's buffer.
    BOOL proc(int frame, PIXEL_YC* ycp_edit);

private:
    static PIXEL_YC* get_ycp_filtering(FILTER* fp, void* editp, int n, void* reserve);
    static BOOL is_filter_active(FILTER* fp);
    static BOOL filter_window_update(FILTER* fp);
    std::unique_ptr<PIXEL_YC[]> delivered;
};

// Fills an image with deterministic noise of the given spread around a base, per frame.
void paint_noise(PIXEL_YC* image, const host_geometry& g, int n, int base, int spread);

#endif

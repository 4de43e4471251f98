/*
 * Turns a --range written as times into seconds, and seconds into frame numbers. The range is
 * split at its first dash and each side is read on its own; a side left out becomes 0 at the start
 * or -1 at the end. frame_at then needs the frame rate.
 */
#include "tool/run/time_range.h"

#include <cmath>
#include <vector>

#include "tool/tool_error.h"

namespace {

double seconds_of(const std::string& text, const std::string& range)
{
    const auto bad = [&] {
        return tool_error("--range " + range + ": '" + text + "' is not a time ([[H:]M:]S[.fraction], as 1:30.5)");
    };
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == ':')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    if (parts.size() > 3)
        throw bad();
    double total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        const bool last = i + 1 == parts.size();
        const size_t dot = p.find('.');
        // Digits and one inner dot at most, so stod meets no sign or exponent; ".5" and "5." are
        // refused.
        if (p.empty() || p.size() > 12 ||
            p.find_first_not_of(last ? "0123456789." : "0123456789") != std::string::npos || dot == 0 ||
            (dot != std::string::npos && (p.find('.', dot + 1) != std::string::npos || dot + 1 == p.size())))
            throw bad();
        const double v = std::stod(p);
        // Only the leading part may pass 59: 90:00 is 5400 seconds.
        if (i > 0 && v >= 60)
            throw bad();
        // 1:30.5 gives 1, then 1 * 60 + 30.5 = 90.5.
        total = total * 60 + v;
    }
    return total;
}

}  // namespace

bool is_time_range(const std::string& text)
{
    return text.find('-') != std::string::npos;
}

time_range parse_time_range(const std::string& text)
{
    const size_t dash = text.find('-');
    const std::string begin = text.substr(0, dash), end = text.substr(dash + 1);
    time_range r;
    r.begin = begin.empty() ? 0 : seconds_of(begin, text);
    r.end = end.empty() ? -1 : seconds_of(end, text);
    if (r.end >= 0 && r.end < r.begin)
        throw tool_error("--range " + text + " ends before it begins");
    return r;
}

// Rounds up: 1.5 seconds at 25 frames a second is 37.5, so frame 38.
long long frame_at(double seconds, AVRational rate)
{
    // A frame a rounding error before the time is the frame at the time.
    return static_cast<long long>(std::ceil(seconds * av_q2d(rate) - 1e-6));
}

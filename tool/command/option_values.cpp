/*
 * Checks the text of an option's value before converting it, so that bad input ends in a
 * tool_error naming the option and not in an exception from the standard library. The converters
 * return plain values; parse_range alone writes into the request, reading each end of a frame
 * range with whole_number.
 */
#include "tool/command/option_values.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include "tool/tool_error.h"

long long whole_number(const std::string& text, const std::string& what, const std::string& wanted)
{
    // The digits-only test refuses the signs and leading spaces stoll would accept, and 12 digits
    // cannot overflow a long long.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        throw tool_error(what + " takes " + wanted + ", not '" + text + "'");
    return std::stoll(text);
}

std::string not_empty(const std::string& text, const std::string& what, const std::string& wanted)
{
    if (text.empty())
        throw tool_error(what + " takes " + wanted + ", not an empty name");
    return text;
}

double ffmpeg_time(const std::string& text, const std::string& what)
{
    // The last argument asks for a duration, in microseconds: "90.5" gives 90500000, returned as
    // 90.5.
    int64_t microseconds = 0;
    if (av_parse_time(&microseconds, text.c_str(), 1) < 0 || microseconds < 0)
        throw tool_error(what + " takes a time from the start, [HH:]MM:SS[.fraction] or seconds (90.5), not '" + text +
                         "'");
    return static_cast<double>(microseconds) / 1e6;
}

std::pair<std::string, std::string> key_value(const std::string& text, const std::string& what)
{
    // The first '=' splits: "a=b=c" gives "a" and "b=c", and "a=" gives an empty value.
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw tool_error(what + " takes KEY=VALUE, not '" + text + "'");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

double crf_value(const std::string& text)
{
    // One dot at most, with a digit on each side: "18.5" passes, "18.", ".5" and "1.2.3" do not.
    const size_t dot = text.find('.');
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos || dot == 0 ||
        (dot != std::string::npos && (dot + 1 == text.size() || text.find('.', dot + 1) != std::string::npos)))
        throw tool_error("--crf takes a number, 0 or more (18 or 18.5), not '" + text + "'");
    return std::stod(text);
}

void parse_range(run_request& r, const std::string& v)
{
    if (is_time_range(v)) {
        r.range_times = parse_time_range(v);
        return;
    }
    // Times from an earlier range must not outlive one given in frames.
    r.range_times.reset();
    const std::string wanted = "A:B, frame numbers 0 or more (either may be left out)";
    const size_t colon = v.find(':');
    if (colon == std::string::npos)
        throw tool_error("--range takes A:B, the first frame and the frame after the last (either may be left out)");
    const std::string begin = v.substr(0, colon), end = v.substr(colon + 1);
    // An end left out is -1, for no end: "10:" gives 10 and -1, ":20" gives 0 and 20.
    r.range_begin = begin.empty() ? 0 : whole_number(begin, "--range", wanted);
    r.range_end = end.empty() ? -1 : whole_number(end, "--range", wanted);
    if (r.range_end >= 0 && r.range_end < r.range_begin)
        throw tool_error("--range " + v + " ends before it begins");
    if (r.range_end == r.range_begin)
        throw tool_error("--range " + v + " holds no frame: B is the frame after the last");
}

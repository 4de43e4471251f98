/*
 * Builds the help text and turns the argument list into a command_line. The parser walks the
 * arguments once, setting plain names aside as files and writing each option's checked value into
 * the request; the number of files is judged only at the end, when the action is known. Sliders
 * are looked up in the same declarations the help prints, so their names, ranges and defaults have
 * one source. Bad input leaves by tool_error.
 */
#include "tool/options.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <optional>
#include <utility>

#include "tool/tool_error.h"

std::string usage()
{
    std::string text =
        "usage: sorvane [options] INPUT OUTPUT\n"
        "       sorvane --demo DIR\n"
        "\n"
        "Reduces the noise of a video. INPUT is any video FFmpeg reads, a pipe or - included.\n"
        "OUTPUT is written in the format its name says (out.mkv, out.mp4, ...) with the input's\n"
        "other streams copied, or as YUV4MPEG2 for a name ending in .y4m and for - (standard output).\n"
        "\n";
    // Pads the left column to 18 characters, or puts a single space after a longer one:
    // "--encoder-option K=V" has 20.
    const auto line = [&text](const std::string& left, const std::string& right) {
        text += "  " + left + std::string(left.size() < 18 ? 18 - left.size() : 1, ' ') + right + "\n";
    };
    for (const declared_setting& s : declared_sliders())
        line(s.option + " N", std::to_string(s.start) + "-" + std::to_string(s.end) + ", default " +
                                  std::to_string(s.default_value) + ": " + s.meaning + " (" + s.name + ")");
    const declared_setting& check = declared_check();
    line(check.option, check.meaning + " (" + check.name + ")");
    line("--range A:B", "output frames A to B-1 only (A: and :B are open); adjacent ranges join into the whole run");
    line("--range T1-T2", "the same in times, [[H:]M:]S[.fraction] (1:30.5-2:00): the frames from T1 until T2");
    line("--compare N FILE", "write frame N before and after, side by side, as a PNG picture");
    line("-f, --format NAME", "the output's format (an FFmpeg muxer: matroska, mp4, nut, yuv4mpegpipe, ...)");
    line("-c, --codec NAME", "the video encoder (libx264, ffv1 for lossless, ...); default: the format's own");
    line("--crf N", "the encoder's constant quality (lower is better)");
    line("--encoder-option K=V", "any option of the encoder; may be repeated");
    line("-y, --overwrite", "replace OUTPUT if it exists (never when it is INPUT)");
    line("--strict", "a damaged or cut-short input fails the run instead of a warning");
    line("--framerate R", "the rate of an input whose frames have no times (image sequence, raw stream)");
    line("--quiet", "no progress or summary on standard error");
    line("--timings", "at the end, each stage's time per frame (read, convert, filter, convert back, write)");
    line("--demo DIR", "filter a made-up noisy clip into DIR and report its PSNR");
    line("--help", "this text");
    line("--version", "the version");
    text += "\nOptions take their value as --option VALUE or --option=VALUE; -- ends the options.\n";
    return text;
}

namespace {

long long number(const std::string& text, const std::string& what)
{
    // The digits-only test refuses signs and spaces, so the result is never negative. The limit of
    // 12 digits keeps stoll from overflowing, and the test for empty text is needed because
    // find_first_not_of finds nothing wrong with it.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        throw tool_error(what + " needs a whole number, not '" + text + "'");
    return std::stoll(text);
}

void strength(int& setting, const declared_setting& slider, const std::string& value)
{
    const std::string what = slider.option + " (" + slider.name + ")";
    // Both bounds are allowed values, and they are compared before the narrowing to int.
    const long long v = number(value, what);
    if (v < slider.start || v > slider.end)
        throw tool_error(what + " must be " + std::to_string(slider.start) + " to " + std::to_string(slider.end) +
                         ", not " + value);
    setting = static_cast<int>(v);
}

// The slider an option names, if any.
const declared_setting* slider_of(const std::string& option, size_t& position)
{
    const auto& sliders = declared_sliders();
    // The index is handed back too, because parse_command_line uses it to pick the matching entry
    // of settings.track. With no match it ends at the size of the list.
    for (position = 0; position < sliders.size(); ++position)
        if (sliders[position].option == option)
            return &sliders[position];
    return nullptr;
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& args)
{
    command_line c;
    std::vector<std::string> files;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" and an empty argument count as files, and so does everything after "--", even
        // a name that starts with a dash.
        if (options_done || a == "-" || a.empty() || a[0] != '-') {
            files.push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        // --option=value is --option value.
        std::optional<std::string> attached;
        // The split is at the first '=', so --encoder-option=preset=slow keeps "preset=slow" whole
        // as its value. Single-dash options are not split: -f=mp4 ends as an unknown option.
        if (const size_t equals = a.find('='); a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = a.substr(equals + 1);
            a.resize(equals);
        }
        // Takes the attached value once and clears it, which is how the check at the end of the
        // loop knows it was used. Otherwise it consumes the next argument, whatever it looks like:
        // after -f, a -y is the format's name.
        const auto value = [&]() -> std::string {
            if (attached)
                return *std::exchange(attached, std::nullopt);
            if (i + 1 >= args.size())
                throw tool_error(a + " needs a value");
            return args[++i];
        };
        filter_settings& s = c.request.settings;
        size_t position = 0;
        if (a == "--help" || a == "-h") {
            c.action = command_line::HELP;
        } else if (a == "--version") {
            c.action = command_line::VERSION;
        } else if (const declared_setting* slider = slider_of(a, position)) {
            strength(s.track[position], *slider, value());
        } else if (a == declared_check().option) {
            s.check = 1;
        } else if (a == "--timings") {
            c.request.timings = true;
        } else if (a == "--quiet" || a == "-q") {
            c.request.quiet = true;
        } else if (a == "--overwrite" || a == "-y") {
            c.request.overwrite = true;
        } else if (a == "--strict") {
            c.request.strict = true;
        } else if (a == "--framerate") {
            const std::string v = value();
            AVRational& rate = c.request.reading.frame_rate;
            if (av_parse_video_rate(&rate, v.c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
                throw tool_error("--framerate takes a rate such as 25, 30000/1001 or 29.97, not '" + v + "'");
        } else if (a == "--range") {
            const std::string v = value();
            const size_t colon = v.find(':');
            // Times are tested first because they may hold colons as well: 1:30.5-2:00 would
            // otherwise be split as a frame range.
            if (is_time_range(v)) {
                c.request.range_times = parse_time_range(v);
                continue;
            }
            if (colon == std::string::npos)
                throw tool_error("--range takes A:B, the first frame and the frame after the last (either may be left out)");
            // A frame range given after a time range takes its place.
            c.request.range_times.reset();
            const std::string begin = v.substr(0, colon), end = v.substr(colon + 1);
            // ":100" begins at 0 and "50:" ends at -1, which stands for no end; number cannot
            // return -1, so the two never mix.
            c.request.range_begin = begin.empty() ? 0 : number(begin, "--range");
            c.request.range_end = end.empty() ? -1 : number(end, "--range");
            // Equal ends pass: 10:10 is accepted as a range of no frames.
            if (c.request.range_end >= 0 && c.request.range_end < c.request.range_begin)
                throw tool_error("--range " + v + " ends before it begins");
        } else if (a == "--format" || a == "-f") {
            c.request.sink.format = value();
        } else if (a == "--codec" || a == "-c") {
            c.request.sink.codec = value();
        } else if (a == "--crf") {
            c.request.sink.crf = static_cast<int>(number(value(), "--crf"));
        } else if (a == "--encoder-option") {
            const std::string option = value();
            const size_t equals = option.find('=');
            // The key may not be empty but the value may: "K=" is accepted.
            if (equals == std::string::npos || equals == 0)
                throw tool_error("--encoder-option takes KEY=VALUE, not '" + option + "'");
            c.request.sink.encoder_options.emplace_back(option.substr(0, equals), option.substr(equals + 1));
        } else if (a == "--compare") {
            // Two calls take two values in order, so --compare=5 out.png works as well as
            // --compare 5 out.png.
            c.request.compare_frame = number(value(), "--compare");
            c.request.compare_path = value();
        } else if (a == "--demo") {
            c.action = command_line::DEMO;
            c.demo_directory = value();
        } else {
            throw tool_error("unknown option " + a + " (see --help)");
        }
        // A value still here was not asked for by the option, as in --quiet=1.
        if (attached)
            throw tool_error(a + " takes no value");
    }
    // Other actions need no files, and names given with them are ignored.
    if (c.action == command_line::FILTER) {
        if (files.size() != 2)
            throw tool_error("give an INPUT and an OUTPUT (see --help)");
        c.request.input = files[0];
        c.request.output = files[1];
    }
    return c;
}

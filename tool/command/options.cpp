#include "tool/command/options.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

#include "tool/tool_error.h"

namespace {

// One option: its names, the words of its value (none for a switch), its line of help, and
// what it does with its values.
struct option_spec {
    std::string name, short_name;
    std::vector<std::string> values;
    std::string help;
    std::function<void(command_line&, const std::vector<std::string>&)> apply;
    std::vector<std::string> ffmpeg_names = {};  // FFmpeg's spellings of the same
};

long long whole_number(const std::string& text, const std::string& what, const std::string& wanted)
{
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

// A time as FFmpeg's command reads it: [-][HH:]MM:SS[.m...] or [-]S+[.m...][s|ms|us].
double ffmpeg_time(const std::string& text, const std::string& what)
{
    int64_t microseconds = 0;
    if (av_parse_time(&microseconds, text.c_str(), 1) < 0 || microseconds < 0)
        throw tool_error(what + " takes a time from the start, [HH:]MM:SS[.fraction] or seconds (90.5), not '" + text +
                         "'");
    return static_cast<double>(microseconds) / 1e6;
}

// KEY=VALUE, for an encoder's or a format's own options.
std::pair<std::string, std::string> key_value(const std::string& text, const std::string& what)
{
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw tool_error(what + " takes KEY=VALUE, not '" + text + "'");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

double crf_value(const std::string& text)
{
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
    r.range_times.reset();
    const std::string wanted = "A:B, frame numbers 0 or more (either may be left out)";
    const size_t colon = v.find(':');
    if (colon == std::string::npos)
        throw tool_error("--range takes A:B, the first frame and the frame after the last (either may be left out)");
    const std::string begin = v.substr(0, colon), end = v.substr(colon + 1);
    r.range_begin = begin.empty() ? 0 : whole_number(begin, "--range", wanted);
    r.range_end = end.empty() ? -1 : whole_number(end, "--range", wanted);
    if (r.range_end >= 0 && r.range_end < r.range_begin)
        throw tool_error("--range " + v + " ends before it begins");
    if (r.range_end == r.range_begin)
        throw tool_error("--range " + v + " holds no frame: B is the frame after the last");
}

// The plug-in's settings, as its registration table declares them.
void add_filter_options(std::vector<option_spec>& table)
{
    const auto& sliders = declared_sliders();
    for (size_t i = 0; i < sliders.size(); ++i) {
        const declared_setting& s = sliders[i];
        const std::string range = std::to_string(s.start) + " to " + std::to_string(s.end);
        table.push_back({s.option, "", {"N"},
                         std::to_string(s.start) + "-" + std::to_string(s.end) + ", default " +
                             std::to_string(s.default_value) + ": " + s.meaning + " (" + s.name + ")",
                         [s, i, range](command_line& c, const std::vector<std::string>& v) {
                             const std::string what = s.option + " (" + s.name + ")";
                             const std::string wanted = "a whole number from " + range;
                             const long long n = whole_number(v[0], what, wanted);
                             if (n < s.start || n > s.end)
                                 throw tool_error(what + " takes " + wanted + ", not " + v[0]);
                             c.request.settings.track[i] = static_cast<int>(n);
                         }});
    }
    const declared_setting& check = declared_check();
    table.push_back({check.option, "", {}, check.meaning + " (" + check.name + ")",
                     [](command_line& c, const std::vector<std::string>&) { c.request.settings.check = 1; }});
}

// The part written, in frames or in times, and the frame compared.
void add_part_options(std::vector<option_spec>& table)
{
    table.push_back({"--range", "", {"A:B"},
                     "output frames A to B-1 only (A: and :B are open); adjacent ranges join into the whole run; "
                     "or T1-T2 in times, [[H:]M:]S[.fraction] (1:30.5-2:00): the frames from T1 until T2",
                     [](command_line& c, const std::vector<std::string>& v) {
                         parse_range(c.request, v[0]);
                         c.range_given = true;
                     }});
    table.push_back({"-ss",
                     "",
                     {"T"},
                     "as FFmpeg: start at T ([HH:]MM:SS[.fraction] or seconds)",
                     [](command_line& c, const std::vector<std::string>& v) { c.start = ffmpeg_time(v[0], "-ss"); }});
    table.push_back({"-to",
                     "",
                     {"T"},
                     "as FFmpeg: stop at T; -ss T1 -to T2 is --range T1-T2",
                     [](command_line& c, const std::vector<std::string>& v) { c.stop = ffmpeg_time(v[0], "-to"); }});
    table.push_back({"-t",
                     "",
                     {"D"},
                     "as FFmpeg: write D seconds (from -ss); before -to where both are given",
                     [](command_line& c, const std::vector<std::string>& v) { c.duration = ffmpeg_time(v[0], "-t"); }});
    table.push_back({"--compare",
                     "",
                     {"N", "FILE"},
                     "write frame N before and after, side by side, as a picture in the format FILE's name says "
                     "(.png, .jpg, ...)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.compare_frame = whole_number(v[0], "--compare", "a frame number (0 or more)");
                         c.request.compare_path = v[1];
                     }});
}

// The output's format, its options and the video's encoder.
void add_output_options(std::vector<option_spec>& table)
{
    table.push_back({"--format", "-f", {"NAME"},
                     "the output's format (an FFmpeg muxer: matroska, mp4, nut, yuv4mpegpipe, ...)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.format = not_empty(v[0], "--format", "a format's name");
                     }});
    table.push_back({"--codec",
                     "-c",
                     {"NAME"},
                     "the video encoder (libx264, ffv1, ...) or codec (h264); default: the format's own",
                     [](command_line& c, const std::vector<std::string>& v) {
                         if (v[0] == "copy")
                             throw tool_error(
                                 "--codec copy: sorvane filters the video, so it is encoded; the "
                                 "other streams are copied where the format holds them");
                         c.request.sink.codec = not_empty(v[0], "--codec", "an encoder's name");
                     },
                     {"-c:v", "-vcodec", "-codec:v"}});
    table.push_back({"--crf",
                     "",
                     {"N"},
                     "the encoder's constant quality (lower is better), within the encoder's range",
                     [](command_line& c, const std::vector<std::string>& v) { c.request.sink.crf = crf_value(v[0]); },
                     {"-crf"}});
    table.push_back({"--preset",
                     "",
                     {"NAME"},
                     "the encoder's preset (slow, veryfast, ...; the encoder's own names)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.encoder_options.emplace_back("preset",
                                                                     not_empty(v[0], "--preset", "a preset's name"));
                     },
                     {"-preset"}});
    table.push_back({"--encoder-option",
                     "",
                     {"K=V"},
                     "any option of the encoder; may be repeated",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.encoder_options.push_back(key_value(v[0], "--encoder-option"));
                     }});
    table.push_back({"--pix-fmt", "", {"NAME"},
                     "the encoder's pixel format (yuv420p, ...); default: the input's, or the nearest it takes",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.pix_fmt =
                             not_empty(v[0], "--pix-fmt", "a pixel format's name (ffmpeg -pix_fmts)");
                     },
                     {"-pix_fmt"}});
    table.push_back({"--format-option",
                     "",
                     {"K=V"},
                     "any option of the format (movflags=+faststart, ...); may be repeated",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.format_options.push_back(key_value(v[0], "--format-option"));
                     }});
}

// Which of the input's other streams are written.
void add_stream_options(std::vector<option_spec>& table)
{
    table.push_back({"-map",
                     "",
                     {"0:S"},
                     "as FFmpeg: write streams S (0:a, 0:s:1, 0:3; -0:S takes them out); may repeat",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.request.sink.streams.maps.push_back(parse_map(v[0]));
                     }});
    table.push_back({"-an", "", {}, "as FFmpeg: no audio", [](command_line& c, const std::vector<std::string>&) {
                         c.request.sink.streams.no_audio = true;
                     }});
    table.push_back({"-sn", "", {}, "as FFmpeg: no subtitles", [](command_line& c, const std::vector<std::string>&) {
                         c.request.sink.streams.no_subtitles = true;
                     }});
    table.push_back({"-dn", "", {}, "as FFmpeg: no data streams", [](command_line& c, const std::vector<std::string>&) {
                         c.request.sink.streams.no_data = true;
                     }});
}

// The input, and how it is read.
void add_input_options(std::vector<option_spec>& table)
{
    table.push_back({"-i",
                     "",
                     {"INPUT"},
                     "as FFmpeg: the input; OUTPUT is then the one name left",
                     [](command_line& c, const std::vector<std::string>& v) {
                         // FFmpeg's command would read both; sorvane filters one.
                         if (c.input)
                             throw tool_error("-i given twice (" + *c.input + ", " + v[0] +
                                              "): sorvane reads one input (see --help)");
                         c.input = v[0];
                     }});
    table.push_back({"--strict", "", {}, "a damaged or cut-short input fails the run instead of a warning",
                     [](command_line& c, const std::vector<std::string>&) { c.request.strict = true; }});
    table.push_back({"--framerate", "", {"R"},
                     "the rate of an input whose frames have no times (image sequence, raw stream)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         AVRational& rate = c.request.reading.frame_rate;
                         if (av_parse_video_rate(&rate, v[0].c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
                             throw tool_error("--framerate takes a rate such as 25, 30000/1001 or 29.97, not '" + v[0] +
                                              "'");
                     }});
}

// How the run goes, and the command's other actions.
void add_run_options(std::vector<option_spec>& table)
{
    table.push_back({"--threads", "", {"N"},
                     "threads the plug-in filters on (default: one per processor; measured on 2 cores: 3 or 4 no "
                     "faster, 1 up to 10 % slower, but a little faster where writing the output is slow)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         const long long n = whole_number(v[0], "--threads", "a whole number from 1 to 256");
                         if (n < 1 || n > 256)
                             throw tool_error("--threads takes a whole number from 1 to 256, not '" + v[0] + "'");
                         c.request.threads = static_cast<int>(n);
                     }});
    table.push_back({"--overwrite", "-y", {},
                     "replace OUTPUT (and the --compare or --demo files) if they exist; never INPUT",
                     [](command_line& c, const std::vector<std::string>&) { c.request.overwrite = true; }});
    table.push_back({"--no-overwrite", "-n", {}, "never replace a file (the default; as FFmpeg's -n)",
                     [](command_line& c, const std::vector<std::string>&) { c.request.overwrite = false; }});
    table.push_back({"--quiet", "-q", {}, "no progress, stream mapping or summary on standard error",
                     [](command_line& c, const std::vector<std::string>&) { c.request.quiet = true; }});
    table.push_back({"--dry-run",
                     "",
                     {},
                     "print what becomes of each stream (as FFmpeg's Stream mapping) and write nothing",
                     [](command_line& c, const std::vector<std::string>&) { c.request.dry_run = true; }});
    table.push_back({"--timings", "", {},
                     "at the end, each stage's time per frame (read, convert, filter, convert back, write)",
                     [](command_line& c, const std::vector<std::string>&) { c.request.timings = true; }});
    table.push_back({"--demo", "", {"DIR"}, "filter a made-up noisy clip into DIR and report its PSNR",
                     [](command_line& c, const std::vector<std::string>& v) {
                         c.action = command_line::DEMO;
                         c.demo_directory = not_empty(v[0], "--demo", "a folder's name");
                     }});
    table.push_back({"--help", "-h", {}, "this text",
                     [](command_line& c, const std::vector<std::string>&) { c.action = command_line::HELP; }});
    table.push_back({"--version", "", {}, "the version, and the FFmpeg libraries it runs on",
                     [](command_line& c, const std::vector<std::string>&) { c.action = command_line::VERSION; }});
}

std::vector<option_spec> make_table()
{
    std::vector<option_spec> table;
    add_filter_options(table);
    add_part_options(table);
    add_output_options(table);
    add_stream_options(table);
    add_input_options(table);
    add_run_options(table);
    return table;
}

const std::vector<option_spec>& options()
{
    static const std::vector<option_spec> table = make_table();
    return table;
}

const option_spec* find_option(const std::string& name)
{
    for (const option_spec& o : options())
        if (o.name == name || (!o.short_name.empty() && o.short_name == name) ||
            std::ranges::find(o.ffmpeg_names, name) != o.ffmpeg_names.end())
            return &o;
    return nullptr;
}

constexpr size_t HELP_COLUMNS = 100;
constexpr size_t HELP_INDENT = 20;  // where an option's help starts

// The words appended from column `at` and wrapped, each further line at HELP_INDENT. Bytes stand
// for columns: no UTF-8 character takes fewer bytes than columns.
void append_wrapped(std::string& text, size_t at, const std::string& words)
{
    std::istringstream in(words);
    std::string word;
    bool first = true;
    while (in >> word) {
        if (!first && at + 1 + word.size() > HELP_COLUMNS) {
            text += "\n" + std::string(HELP_INDENT, ' ');
            at = HELP_INDENT;
        } else if (!first) {
            text += ' ';
            ++at;
        }
        text += word;
        at += word.size();
        first = false;
    }
    text += '\n';
}

// FFmpeg's options that mean something else here, or that sorvane does another way.
struct option_hint {
    std::vector<std::string> names;
    std::string hint;
};

const std::vector<option_hint>& hints()
{
    static const std::string OTHER_STREAMS =
        "sorvane copies the other streams where the format holds them, else encodes them as FFmpeg's command "
        "would; choose which with -map, or leave them out with -an, -sn, -dn";
    static const std::vector<option_hint> table = {
        {{"-vf", "-filter:v", "-lavfi", "-filter_complex", "-filter"},
         "sorvane runs its own filter alone, set with --luma-low, --luma-high, --chroma-low, --chroma-high and "
         "--strong; for other filters, pipe through ffmpeg (ffmpeg -i IN -vf ... -f yuv4mpegpipe - | sorvane - OUT)"},
        {{"-c:a", "-acodec", "-codec:a", "-c:s", "-scodec", "-codec:s", "-af", "-filter:a", "-b:a", "-ar", "-ac",
          "-q:a", "-aq"},
         OTHER_STREAMS},
        {{"-vn"}, "sorvane always writes the video it filters; for the other streams alone use ffmpeg -vn"},
        {{"-codec"}, "--codec NAME (-c:v) chooses the video encoder; " + OTHER_STREAMS},
        {{"-b:v", "-maxrate", "-bufsize", "-qp", "-q:v", "-qscale:v", "-g", "-bf", "-tune", "-profile:v", "-level",
          "-x264-params", "-x265-params", "-svtav1-params", "-tune:v", "-profile"},
         "give the encoder's own options with --encoder-option KEY=VALUE (b=2M, g=250, tune=film, ...)"},
        {{"-frames:v", "-vframes", "-frames"}, "--range 0:N writes the first N frames"},
        {{"-r", "-framerate", "-fps_mode", "-vsync"},
         "the output keeps the input's frame times; --framerate R gives a rate to an input without times"},
        {{"-s", "-aspect"}, "the output keeps the input's size and shape (scale with ffmpeg through a pipe)"},
        {{"-movflags", "-muxdelay", "-muxpreload"}, "give the format's own options with --format-option KEY=VALUE"},
        {{"-threads", "-filter_threads"}, "--threads N sets the filter's threads"},
        {{"-v", "-loglevel", "-hide_banner", "-nostats", "-stats"}, "--quiet leaves out the progress and summary"},
        {{"-metadata", "-map_metadata", "-map_chapters"},
         "the input's metadata and chapters are copied as FFmpeg's command copies them"},
        {{"-sseof", "-fs"}, "--range A:B or -ss/-to/-t choose the part written"},
        {{"-version"}, "--version prints the version and FFmpeg's libraries"},
        {{"-help"}, "--help (-h) lists the options"},
        {{"-nostdin"}, "sorvane reads no keys from standard input; it reads it only for an input named -"},
    };
    return table;
}

std::string unknown_option(const std::string& name)
{
    for (const option_hint& h : hints())
        if (std::ranges::find(h.names, name) != h.names.end())
            return "no option " + name + " here: " + h.hint + " (see --help)";
    std::string text = "unknown option " + name + " (see --help)";
    // An encoder's or a format's own option, as FFmpeg takes them among its own.
    if (name.size() > 1 && name[1] != '-')
        text += "; an encoder's own option goes as --encoder-option " + name.substr(1) +
                "=VALUE, a format's as --format-option " + name.substr(1) + "=VALUE";
    return text;
}

}  // namespace

std::string usage()
{
    std::string text =
        "usage: sorvane [options] INPUT OUTPUT\n"
        "       sorvane [-y] --demo DIR\n"
        "\n"
        "Reduces the noise of a video. INPUT is any video FFmpeg reads, a pipe or - included.\n"
        "OUTPUT is written in the format its name says (out.mkv, out.mp4, ...) with the input's\n"
        "other streams copied, or as YUV4MPEG2 for a name ending in .y4m and for - (standard output).\n"
        "\n";
    for (const option_spec& o : options()) {
        std::string left = (o.short_name.empty() ? "" : o.short_name + ", ") + o.name;
        for (const std::string& v : o.values)
            left += " " + v;
        left = "  " + left + std::string(left.size() + 2 < HELP_INDENT ? HELP_INDENT - 2 - left.size() : 1, ' ');
        text += left;
        append_wrapped(text, left.size(), o.help);
    }
    text += "\nOptions take their value as --option VALUE or --option=VALUE; -- ends the options.\n";
    std::string spellings = "FFmpeg's spellings are taken too:";
    for (const option_spec& o : options())
        for (const std::string& f : o.ffmpeg_names) {
            const std::string word = " " + f + " (" + o.name + ")";
            if (spellings.size() + word.size() + 1 > HELP_COLUMNS) {
                text += spellings + "\n";
                spellings = " ";
            }
            spellings += word;
        }
    text += spellings + "\n\nExamples:\n";
    const char* const examples[][2] = {
        {"in.mp4 out.mp4", "H.264 in MP4, the audio and subtitles copied"},
        {"--codec ffv1 in.mkv out.mkv", "lossless: every filtered sample kept"},
        {"--crf 18 --pix-fmt yuv420p in.mov out.mp4", "the 8-bit 4:2:0 H.264 every player takes"},
        {"-y in.mp4 out.mp4", "replace an existing out.mp4 (never the input)"},
        {"- out.y4m", "standard input (a pipe) in, YUV4MPEG2 out"},
        {"--luma-high 8 --strong in.mkv out.mkv", "stronger on luma detail, and across row pairs"},
        {"--compare 100 look.png in.mkv out.mkv", "frame 100 before and after, to try settings"},
        {"--range 1000:2000 in.mkv part-2.mkv", "frames 1000 to 1999, to join with the others"},
    };
    for (const auto& [command, note] : examples) {
        const std::string line = std::string("  sorvane ") + command;
        text += line + std::string(line.size() < 50 ? 50 - line.size() : 2, ' ') + note + "\n";
    }
    return text;
}

command_line parse_command_line(const std::vector<std::string>& args)
{
    command_line c;
    std::vector<std::string> files;
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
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
        if (const size_t equals = a.find('='); a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = a.substr(equals + 1);
            a.resize(equals);
        }
        const option_spec* o = find_option(a);
        if (!o)
            throw tool_error(unknown_option(a));
        if (attached && o->values.empty())
            throw tool_error(a + " takes no value");
        std::vector<std::string> values;
        for (size_t v = 0; v < o->values.size(); ++v) {
            if (v == 0 && attached) {
                values.push_back(*attached);
            } else if (i + 1 < args.size()) {
                values.push_back(args[++i]);
            } else {
                std::string wanted;
                for (const std::string& w : o->values)
                    wanted += " " + w;
                throw tool_error(a + " needs a value:" + wanted);
            }
        }
        o->apply(c, values);
    }
    if (c.start || c.stop || c.duration) {
        if (c.range_given)
            throw tool_error("give the part with --range or with -ss, -to and -t, not both");
        time_range& t = c.request.range_times.emplace();
        t.begin = c.start.value_or(0);
        // As in FFmpeg's command, -t wins over -to.
        t.end = c.duration ? t.begin + *c.duration : c.stop.value_or(-1);
        if (t.end >= 0 && t.end <= t.begin)
            throw tool_error(c.duration ? "-t 0 writes nothing" : "-to is not after -ss: the part holds nothing");
    }
    if (c.input)
        files.insert(files.begin(), *c.input);
    if (c.action == command_line::FILTER) {
        if (files.size() != 2)
            throw tool_error(c.input ? "give one OUTPUT after -i INPUT (see --help)"
                                     : "give an INPUT and an OUTPUT (see --help)");
        // FFmpeg's names for standard input and output are "-" here, not files of that name.
        const auto standard = [](const std::string& name, const char* descriptor) {
            return name == "pipe:" || name == std::string("pipe:") + descriptor ? "-" : name;
        };
        c.request.input = standard(files[0], "0");
        c.request.output = standard(files[1], "1");
    } else if (c.action == command_line::DEMO && !files.empty()) {
        throw tool_error("--demo makes its own clip and takes no INPUT or OUTPUT, not '" + files[0] + "'");
    }
    return c;
}

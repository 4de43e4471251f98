/*
 * Builds the table of command-line options and looks entries up by any of their spellings. An
 * entry joins its names, the placeholders of the values it takes, its help text and a handler that
 * checks those values and stores them in the command_line. Handlers only record what was asked;
 * starting the run, the demo or the help is left to whoever reads the command_line afterwards. The
 * table is built on first use and stays unchanged, so entries can be handed out by pointer.
 */
#include "tool/command/option_table.h"

extern "C" {
#include <libavutil/parseutils.h>
}

#include <algorithm>

#include "tool/command/option_values.h"
#include "tool/tool_error.h"

namespace {

// The plug-in's settings, as its registration table declares them.
void add_filter_options(std::vector<option_entry>& table)
{
    const auto& sliders = declared_sliders();
    // The index is the link between a declared slider and its slot in settings.track, so the order
    // of declared_sliders() must be the order of the slots.
    for (size_t i = 0; i < sliders.size(); ++i) {
        const declared_setting& s = sliders[i];
        const std::string range = std::to_string(s.start) + " to " + std::to_string(s.end);
        const std::string option = "--" + s.key;
        // The handler is called long after this loop has ended, so it captures copies of the
        // setting, the index and the texts; references to the loop's locals would dangle.
        table.push_back({option, "", {"N"},
                         std::to_string(s.start) + "-" + std::to_string(s.end) + ", default " +
                             std::to_string(s.default_value) + ": " + s.meaning + " (" + s.name + ")",
                         [s, i, range, option](command_line& c, const std::vector<std::string>& v) {
                             const std::string what = option + " (" + s.name + ")";
                             const std::string wanted = "a whole number from " + range;
                             // A handler reads as many values as its entry has placeholders, here
                             // one, without looking at the size of v. The caller must supply that
                             // number before calling it.
                             const long long n = whole_number(v[0], what, wanted);
                             // Compared as long long, before the cast to int. Cast first,
                             // 4294967297 would typically become 1 and could pass as a valid
                             // setting.
                             if (n < s.start || n > s.end)
                                 throw tool_error(what + " takes " + wanted + ", not " + v[0]);
                             c.request.settings.track[i] = static_cast<int>(n);
                         }});
    }
    const declared_setting& check = declared_check();
    // The check is a plain switch: no placeholder, so no value is read, and giving it twice is the
    // same as giving it once. No option in this table sets it back to 0.
    table.push_back({"--" + check.key, "", {}, check.meaning + " (" + check.name + ")",
                     [](command_line& c, const std::vector<std::string>&) { c.request.settings.check = 1; }});
}

// The part written, in frames or in times, and the frame compared.
void add_part_options(std::vector<option_entry>& table)
{
    table.push_back({"--range", "", {"A:B"},
                     "output frames A to B-1 only (A: and :B are open); adjacent ranges join into the whole run; "
                     "or T1-T2 in times, [[H:]M:]S[.fraction] (1:30.5-2:00): the frames from T1 until T2",
                     [](command_line& c, const std::vector<std::string>& v) {
                         parse_range(c.request, v[0]);
                         // Recorded apart from the parsed range, so that later code can tell a
                         // given --range from the request's defaults. A parse_range that throws
                         // leaves it untouched.
                         c.range_given = true;
                     }});
    // The three FFmpeg time options each fill a field of their own and are not combined here. So
    // -t 30 -ss 60 leaves the same fields as -ss 60 -t 30, and the rule that -t goes before -to
    // has to be applied once all options are read.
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
                         // The only entry with two placeholders: v[0] is the frame and v[1] the
                         // file. The frame number is stored first, so a value that whole_number()
                         // refuses leaves the path unset.
                         c.request.compare_frame = whole_number(v[0], "--compare", "a frame number (0 or more)");
                         c.request.compare_path = v[1];
                     }});
}

// The output's format, its options and the video's encoder.
void add_output_options(std::vector<option_entry>& table)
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
                         // Caught here by name because FFmpeg users know "copy" as a codec, and
                         // the message can explain why it makes no sense for filtered video. The
                         // test is exact, so other names go on to be stored as they are.
                         if (v[0] == "copy")
                             throw tool_error(
                                 "--codec copy: sorvane filters the video, so it is encoded; the "
                                 "other streams are copied where the format holds them");
                         c.request.sink.codec = not_empty(v[0], "--codec", "an encoder's name");
                     },
                     {"-c:v", "-vcodec", "-codec:v"}});
    // The names in the last braces are FFmpeg's spellings. find_option() treats them like the main
    // name, so -crf 20 and --crf 20 reach the same handler.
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
                         // A preset has no field of its own; it joins the list that
                         // --encoder-option fills. With --preset slow and --encoder-option
                         // preset=fast, both pairs are in the list, in the order their handlers
                         // ran.
                         c.request.sink.encoder_options.emplace_back("preset",
                                                                     not_empty(v[0], "--preset", "a preset's name"));
                     },
                     {"-preset"}});
    table.push_back({"--encoder-option",
                     "",
                     {"K=V"},
                     "any option of the encoder; may be repeated",
                     [](command_line& c, const std::vector<std::string>& v) {
                         // Appended, not assigned, which is what lets the option be repeated. The
                         // same holds for --format-option and -map, while a repeated --codec or
                         // --pix-fmt replaces the earlier value.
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
void add_stream_options(std::vector<option_entry>& table)
{
    table.push_back({"-map",
                     "",
                     {"0:S"},
                     "as FFmpeg: write streams S (0:a, 0:s:1, 0:3; -0:S takes them out); may repeat",
                     [](command_line& c, const std::vector<std::string>& v) {
                         // The maps are kept in the order given, so that one that takes streams
                         // out can be read against those before it.
                         c.request.sink.streams.maps.push_back(parse_map(v[0]));
                     }});
    // This flag and the next two are stored apart from the -map list, so neither kind overwrites
    // the other and the code that picks the streams has to weigh both.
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
void add_input_options(std::vector<option_entry>& table)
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
                         // Set only after the test above, so a second -i is an error that names
                         // both inputs, where most single-value options just take the newer value.
                         c.input = v[0];
                     }});
    table.push_back({"--strict", "", {}, "a damaged or cut-short input fails the run instead of a warning",
                     [](command_line& c, const std::vector<std::string>&) { c.request.strict = true; }});
    table.push_back({"--framerate", "", {"R"},
                     "the rate of an input whose frames have no times (image sequence, raw stream)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         // A reference, so the parser writes straight into the request. A refused
                         // value may already have changed the field, and it is the exception that
                         // stops the rate from being used.
                         AVRational& rate = c.request.reading.frame_rate;
                         // FFmpeg reports failure with a negative result. The parser also turns
                         // decimals into fractions and knows names such as ntsc, which gives
                         // 30000/1001.
                         if (av_parse_video_rate(&rate, v[0].c_str()) < 0 || rate.num <= 0 || rate.den <= 0)
                             throw tool_error("--framerate takes a rate such as 25, 30000/1001 or 29.97, not '" + v[0] +
                                              "'");
                     }});
}

// How the run goes, and the command's other actions.
void add_run_options(std::vector<option_entry>& table)
{
    table.push_back({"--threads", "", {"N"},
                     "threads the plug-in filters on (default: one per processor; measured on 2 cores: 3 or 4 no "
                     "faster, 1 up to 10 % slower, but a little faster where writing the output is slow)",
                     [](command_line& c, const std::vector<std::string>& v) {
                         const long long n = whole_number(v[0], "--threads", "a whole number from 1 to 256");
                         // 0 is refused, not read as "default": the default applies only when the
                         // option is left out. The range is checked before the cast to int, as for
                         // the sliders.
                         if (n < 1 || n > 256)
                             throw tool_error("--threads takes a whole number from 1 to 256, not '" + v[0] + "'");
                         c.request.threads = static_cast<int>(n);
                     }});
    // Writes the same field as --no-overwrite, so of -y and -n the one handled last decides. The
    // demo is passed this field too.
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
    // Independent of --quiet: main() prints the stage times whenever this is set, even if the
    // summary line is held back.
    table.push_back({"--timings", "", {},
                     "at the end, each stage's time per frame (read, convert, filter, convert back, write)",
                     [](command_line& c, const std::vector<std::string>&) { c.request.timings = true; }});
    table.push_back({"--demo", "", {"DIR"}, "filter a made-up noisy clip into DIR and report its PSNR",
                     [](command_line& c, const std::vector<std::string>& v) {
                         // --demo, --help and --version share the one action field, so the last
                         // one handled wins. If --help follows --demo DIR, the folder's name stays
                         // stored but main() only prints the help.
                         c.action = command_line::DEMO;
                         c.demo_directory = not_empty(v[0], "--demo", "a folder's name");
                     }});
    table.push_back({"--help", "-h", {}, "this text",
                     [](command_line& c, const std::vector<std::string>&) { c.action = command_line::HELP; }});
    table.push_back({"--version", "", {}, "the version, and the FFmpeg libraries it runs on",
                     [](command_line& c, const std::vector<std::string>&) { c.action = command_line::VERSION; }});
}

std::vector<option_entry> make_table()
{
    // find_option() returns the first match, so a spelling must be unique across all groups. The
    // slider names come from the plug-in's own table and go in first: a slider with the key
    // "quiet" would hide the --quiet option below.
    std::vector<option_entry> table;
    add_filter_options(table);
    add_part_options(table);
    add_output_options(table);
    add_stream_options(table);
    add_input_options(table);
    add_run_options(table);
    return table;
}

}  // namespace

const std::vector<option_entry>& options()
{
    // A local static is built once, on the first call, even if several threads make it. Waiting
    // for that call also means the plug-in's declarations are not read during static
    // initialisation. As the vector never changes afterwards, pointers to its entries stay valid
    // until the program ends.
    static const std::vector<option_entry> table = make_table();
    return table;
}

// Gives the entry for an exact spelling, or null for an unknown name, which the caller must test
// for. A form such as --crf=20 matches nothing unless the caller splits it first.
const option_entry* find_option(const std::string& name)
{
    // Many entries have an empty short name. Without the test for that, looking up an empty string
    // would return the first of them instead of null.
    for (const option_entry& o : options())
        if (o.name == name || (!o.short_name.empty() && o.short_name == name) ||
            std::ranges::find(o.ffmpeg_names, name) != o.ffmpeg_names.end())
            return &o;
    return nullptr;
}

/*
 * Turns the arguments into a command_line, and writes the help from the same option table.
 * parse_command_line walks the arguments once: find_option looks up each name, values_of gathers
 * its values and moves the index past them, and the entry's apply stores them in the command_line,
 * while the other arguments are kept as file names. take_ffmpeg_part and take_files run after that
 * loop, because -i, -ss, -to and -t may come in any order and only make sense together. What
 * cannot be taken leaves as a tool_error.
 */
#include "tool/command/options.h"

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include "tool/command/option_table.h"
#include "tool/tool_error.h"

namespace {

constexpr size_t HELP_COLUMNS = 100;
constexpr size_t HELP_INDENT = 20;  // where an option's help starts

// The words appended from column `at` and wrapped, each further line at HELP_INDENT. Bytes stand
// for columns: no UTF-8 character takes fewer bytes than columns.
void append_wrapped(std::string& text, size_t at, const std::string& words)
{
    std::istringstream in(words);
    std::string word;
    bool first = true;
    // Reading by words drops the help's own spacing and line breaks, so only the wrapping here
    // decides where lines end.
    while (in >> word) {
        // The 1 is the space before the word: from column 95 a word of 4 bytes ends at 100 and
        // stays, one of 5 wraps. The first word is never wrapped, even after names that run past
        // HELP_INDENT.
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

// Built on the first call, which comes only when an option is unknown.
const std::vector<option_hint>& hints()
{
    // Declared before the table, which copies it into two of its hints while it is built.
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
    // Names are compared whole, dashes included, and the first entry holding the name answers.
    // parse_command_line asks only after find_option has found nothing, so a hint for a name the
    // option table takes would not be shown.
    for (const option_hint& h : hints())
        if (std::ranges::find(h.names, name) != h.names.end())
            return "no option " + name + " here: " + h.hint + " (see --help)";
    // A name with one dash gets both suggestions: "-foo" is answered with --encoder-option
    // foo=VALUE and --format-option foo=VALUE. "--foo" gets this first part alone.
    std::string text = "unknown option " + name + " (see --help)";
    // An encoder's or a format's own option, as FFmpeg takes them among its own.
    if (name.size() > 1 && name[1] != '-')
        text += "; an encoder's own option goes as --encoder-option " + name.substr(1) +
                "=VALUE, a format's as --format-option " + name.substr(1) + "=VALUE";
    return text;
}

// The values an option takes, from its attached value (--option=value) or the arguments after
// `i`, which is moved past them.
std::vector<std::string> values_of(const option_entry& o, const std::string& a, const std::optional<std::string>& attached,
                                   const std::vector<std::string>& args, size_t& i)
{
    // Without this check the attached text of a switch would be dropped without a word, as the
    // loop below would not run.
    if (attached && o.values.empty())
        throw tool_error(a + " takes no value");
    std::vector<std::string> values;
    // Only the first value can be attached: for an option of two values, --name=A B takes A from
    // the attached text and B from the next argument.
    for (size_t v = 0; v < o.values.size(); ++v) {
        if (v == 0 && attached) {
            values.push_back(*attached);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a name with a leading dash, or
            // even "--", becomes the value here. Moving `i` keeps the caller's loop from reading
            // it again.
            values.push_back(args[++i]);
        } else {
            std::string wanted;
            for (const std::string& w : o.values)
                wanted += " " + w;
            throw tool_error(a + " needs a value:" + wanted);
        }
    }
    return values;
}

// FFmpeg's -ss, -to and -t, once all are read: the part, in times.
void take_ffmpeg_part(command_line& c)
{
    // With none of the three given, whatever --range stored in the request stays as it is.
    if (!c.start && !c.stop && !c.duration)
        return;
    if (c.range_given)
        throw tool_error("give the part with --range or with -ss, -to and -t, not both");
    time_range& t = c.request.range_times.emplace();
    // -ss 10 -t 5 and -ss 10 -to 15 both give 10 to 15: -t counts from the begin, -to from the
    // start of the input. -ss 10 alone gives an end of -1, for no end.
    t.begin = c.start.value_or(0);
    // As in FFmpeg's command, -t wins over -to.
    t.end = c.duration ? t.begin + *c.duration : c.stop.value_or(-1);
    // An end of -1 passes; an end equal to the begin is refused, as in -ss 10 -to 10.
    if (t.end >= 0 && t.end <= t.begin)
        throw tool_error(c.duration ? "-t 0 writes nothing" : "-to is not after -ss: the part holds nothing");
}

// The names left once the options are taken, -i's first: INPUT and OUTPUT.
void take_files(command_line& c, std::vector<std::string> files)
{
    // Put in front, so that "-i IN OUT" and "IN OUT" leave the same two names. With -i and two
    // more names there are three, which the count below refuses.
    if (c.input)
        files.insert(files.begin(), *c.input);
    // HELP and VERSION match neither branch, so names given beside them are no error.
    if (c.action == command_line::FILTER) {
        if (files.size() != 2)
            throw tool_error(c.input ? "give one OUTPUT after -i INPUT (see --help)"
                                     : "give an INPUT and an OUTPUT (see --help)");
        // FFmpeg's names for standard input and output are "-" here, not files of that name.
        const auto standard = [](const std::string& name, const char* descriptor) {
            // Only the descriptor that fits the place counts: "pipe:0" becomes "-" as the input,
            // but "pipe:1" there is left as it stands.
            return name == "pipe:" || name == std::string("pipe:") + descriptor ? "-" : name;
        };
        c.request.input = standard(files[0], "0");
        c.request.output = standard(files[1], "1");
    } else if (c.action == command_line::DEMO && !files.empty()) {
        throw tool_error("--demo makes its own clip and takes no INPUT or OUTPUT, not '" + files[0] + "'");
    }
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
    for (const option_entry& o : options()) {
        std::string left = (o.short_name.empty() ? "" : o.short_name + ", ") + o.name;
        for (const std::string& v : o.values)
            left += " " + v;
        // Pads the names to HELP_INDENT: 10 bytes of names get 2 spaces before and 8 after, 20 in
        // all. Names of 18 bytes or more get a single space, and their help starts further right.
        left = "  " + left + std::string(left.size() + 2 < HELP_INDENT ? HELP_INDENT - 2 - left.size() : 1, ' ');
        text += left;
        append_wrapped(text, left.size(), o.help);
    }
    text += "\nOptions take their value as --option VALUE or --option=VALUE; -- ends the options.\n";
    // Wrapped by hand and not by append_wrapped, so that a spelling and the name in brackets after
    // it are never parted.
    std::string spellings = "FFmpeg's spellings are taken too:";
    for (const option_entry& o : options())
        for (const std::string& f : o.ffmpeg_names) {
            const std::string word = " " + f + " (" + o.name + ")";
            if (spellings.size() + word.size() + 1 > HELP_COLUMNS) {
                text += spellings + "\n";
                // Each word brings its own leading space, so a continued line is indented by two.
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
        // Notes line up at column 50: the 24 bytes of "  sorvane in.mp4 out.mp4" get 26 spaces. A
        // command of 50 bytes or more gets two.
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
        // A lone "-" names a standard stream, so it counts as a file, as does everything after
        // "--". An empty argument is also kept as a name, and must be tested before a[0] is read.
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
        // Only names with two dashes are split, at the first '=': --encoder-option=b=2M becomes
        // the name --encoder-option with "b=2M" attached. The value has to be copied out before
        // `a` is cut to the name.
        if (const size_t equals = a.find('='); a.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            attached = a.substr(equals + 1);
            a.resize(equals);
        }
        const option_entry* o = find_option(a);
        // The lookup comes before any value is read, so an unknown name is reported as such and
        // the argument after it is not touched.
        if (!o)
            throw tool_error(unknown_option(a));
        // values_of has moved `i` to the last value taken by the time apply runs, and the loop's
        // own step goes on from there. Options are applied in the order given.
        o->apply(c, values_of(*o, a, attached, args, i));
    }
    // This runs for every action, and before the files are counted: a bad -ss, -to or -t is
    // reported ahead of a missing OUTPUT.
    take_ffmpeg_part(c);
    take_files(c, std::move(files));
    return c;
}

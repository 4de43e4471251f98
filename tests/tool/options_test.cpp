// The command's options reach the plug-in's sliders at the table's positions; FFmpeg's
// spellings mean here what they mean there.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tool/command/options.h"
#include "tool/tool_error.h"

namespace {

// The expected track values stand in the order luma low, luma high, chroma low, chroma high; check
// is 1 when --strong is given.
struct options_case {
    std::vector<std::string> args;
    std::vector<int> track;
    int check;
};

TEST(Options, EachOptionSetsItsOwnSlider)
{
    // The first row fixes the defaults. Each later one moves a single slider, to a value that
    // differs from the default and from the other rows, so an option wired to the wrong slider
    // shows up.
    const options_case cases[] = {
        {{"a", "b"}, {5, 5, 5, 5}, 0},
        {{"--luma-low", "1", "a", "b"}, {1, 5, 5, 5}, 0},
        {{"--luma-high", "2", "a", "b"}, {5, 2, 5, 5}, 0},
        {{"--chroma-low", "3", "a", "b"}, {5, 5, 3, 5}, 0},
        {{"--chroma-high", "0", "--strong", "a", "b"}, {5, 5, 5, 0}, 1},
    };
    for (const options_case& c : cases) {
        const command_line parsed = parse_command_line(c.args);
        EXPECT_EQ(parsed.request.settings.track, c.track) << c.args[0];
        EXPECT_EQ(parsed.request.settings.check, c.check) << c.args[0];
    }
}

// An end of -1 means up to the last frame, and a begin of 0 is also what a command line without
// --range gives.
struct spelling_case {
    std::vector<std::string> args;
    long long range_begin, range_end;
    std::string input, output;
};

TEST(Options, TheUsualSpellingsAreTaken)
{
    // After "--" a leading dash no longer makes an option, so such file names pass through. The
    // pipe names become "-" only on their proper side: pipe:1 as the input is kept as an ordinary
    // name, while the bare "pipe:" fits either side.
    const spelling_case cases[] = {
        {{"--range=100:", "a", "b"}, 100, -1, "a", "b"},
        {{"--range", ":100", "a", "b"}, 0, 100, "a", "b"},
        {{"--range=3:7", "-", "-"}, 3, 7, "-", "-"},
        {{"--", "-in.y4m", "--out.y4m"}, 0, -1, "-in.y4m", "--out.y4m"},
        {{"pipe:0", "pipe:1"}, 0, -1, "-", "-"},  // FFmpeg's names for standard input and output
        {{"-i", "pipe:", "pipe:"}, 0, -1, "-", "-"},
        {{"pipe:1", "pipe:0"}, 0, -1, "pipe:1", "pipe:0"},
    };
    for (const spelling_case& c : cases) {
        const command_line parsed = parse_command_line(c.args);
        EXPECT_EQ(parsed.request.range_begin, c.range_begin) << c.args[0];
        EXPECT_EQ(parsed.request.range_end, c.range_end) << c.args[0];
        EXPECT_EQ(parsed.request.input, c.input) << c.args[0];
        EXPECT_EQ(parsed.request.output, c.output) << c.args[0];
    }
    EXPECT_EQ(parse_command_line({"--luma-low=2", "-y", "a", "b"}).request.settings.track[0], 2);
    EXPECT_TRUE(parse_command_line({"-y", "a", "b"}).request.overwrite);
    EXPECT_FALSE(parse_command_line({"a", "b"}).request.overwrite);
    // --version is taken without INPUT and OUTPUT.
    EXPECT_EQ(parse_command_line({"--version"}).action, command_line::VERSION);
    EXPECT_TRUE(parse_command_line({"--timings", "a", "b"}).request.timings);
    // A switch that takes no value refuses one joined with "=".
    EXPECT_THROW(parse_command_line({"--strong=1", "a", "b"}), tool_error);
    EXPECT_EQ(parse_command_line({"--threads=3", "a", "b"}).request.threads, 3);
    // The count must be at least 1; zero is refused, not read as a request for a default.
    EXPECT_THROW(parse_command_line({"--threads", "0", "a", "b"}), tool_error);
}

// The help is made from the same table as the parsing: every spelling the parser takes is shown.
TEST(Options, EverySpellingTakenIsInTheHelp)
{
    // Each row starts with the spelling under test, followed by just enough to make a valid
    // command line: --compare needs a frame and a path before the two files, --demo a single path.
    // The list is kept by hand, so a new option is checked here only once it has a row.
    const std::vector<std::vector<std::string>> taken = {
        {"-q", "a", "b"}, {"--quiet", "a", "b"}, {"-h"}, {"--help"}, {"-n", "a", "b"}, {"--no-overwrite", "a", "b"},
        {"-y", "a", "b"}, {"--overwrite", "a", "b"}, {"-f", "nut", "a", "b"}, {"-c", "ffv1", "a", "b"},
        {"--crf", "20", "a", "b"}, {"--encoder-option", "k=v", "a", "b"}, {"--compare", "1", "c.png", "a", "b"},
        {"--demo", "d"}, {"--timings", "a", "b"}, {"--version"}, {"--strong", "a", "b"}, {"--range", "1:2", "a", "b"},
        {"--preset", "slow", "a", "b"}, {"-ss", "1", "a", "b"}, {"-to", "2", "a", "b"}, {"-t", "1", "a", "b"},
        {"-map", "0:v", "a", "b"}, {"-an", "a", "b"}, {"-sn", "a", "b"}, {"-dn", "a", "b"}, {"-i", "a", "b"},
    };
    const std::string text = usage();
    for (const auto& args : taken) {
        EXPECT_NO_THROW(parse_command_line(args)) << args[0];
        const std::string& spelling = args[0];
        // A spelling may open an entry alone, open it with another one after a comma, or come
        // second after the comma. The characters around it are part of the search so that -c is
        // not found inside --crf, or -n inside --no-overwrite.
        EXPECT_TRUE(text.find("\n  " + spelling + " ") != std::string::npos ||
                    text.find("\n  " + spelling + ", ") != std::string::npos ||
                    text.find(", " + spelling + " ") != std::string::npos)
            << spelling << " is not in the help";
    }
    // FFmpeg's spellings of sorvane's own options are named beside them.
    for (const auto& [ffmpeg, own] : {std::pair{"-c:v", "--codec"}, {"-vcodec", "--codec"}, {"-crf", "--crf"},
                                      {"-preset", "--preset"}, {"-pix_fmt", "--pix-fmt"}}) {
        // The help has to show the pair in the form " -vcodec (--codec)".
        EXPECT_NE(text.find(std::string(" ") + ffmpeg + " (" + own + ")"), std::string::npos) << ffmpeg;
        // The value 1 names no codec, preset or pixel format, yet it is accepted: parsing does not
        // check that such a name exists.
        EXPECT_NO_THROW(parse_command_line({ffmpeg, "1", "a", "b"})) << ffmpeg;
    }
    EXPECT_FALSE(parse_command_line({"-y", "-n", "a", "b"}).request.overwrite) << "the last one counts";
    EXPECT_TRUE(parse_command_line({"-q", "a", "b"}).request.quiet);
    EXPECT_EQ(parse_command_line({"-h"}).action, command_line::HELP);
    // The first value is joined with "=" and the second is the next argument, so the input is the
    // word after the picture's path.
    const command_line compare = parse_command_line({"--compare=4", "c.jpg", "a", "b"});
    EXPECT_EQ(compare.request.compare_frame, 4);
    EXPECT_EQ(compare.request.compare_path, "c.jpg");
    EXPECT_EQ(compare.request.input, "a");
}

// A crf of -1 stands for none given.
struct ffmpeg_case {
    std::vector<std::string> args;
    double begin, end;  // the time range; end -1: to the end, begin -1: none
    std::string codec, preset, pix_fmt;
    double crf;
};

TEST(Options, FFmpegsSpellingsMeanWhatTheyMeanThere)
{
    // The parser turns -t into an end time: 1:30 is 90 s, and 10 s more end at 100. In the third
    // row the end is 1 + 2 = 3 although -to says 5. With -to alone the range begins at 0.
    const ffmpeg_case cases[] = {
        {{"-ss", "1.5", "-to", "3", "a", "b"}, 1.5, 3, "", "", "", -1},
        {{"-ss", "1:30", "-t", "10", "a", "b"}, 90, 100, "", "", "", -1},
        {{"-t", "2", "-to", "5", "-ss", "1", "a", "b"}, 1, 3, "", "", "", -1},  // -t wins, wherever it stands
        {{"-to", "0:02.5", "a", "b"}, 0, 2.5, "", "", "", -1},
        {{"-ss", "250ms", "a", "b"}, 0.25, -1, "", "", "", -1},
        {{"-c:v", "h264", "-crf", "18.5", "a", "b"}, -1, -1, "h264", "", "", 18.5},
        {{"-vcodec", "libx265", "--crf=20", "a", "b"}, -1, -1, "libx265", "", "", 20},
        {{"-preset", "veryslow", "-pix_fmt", "yuv420p10le", "a", "b"}, -1, -1, "", "veryslow", "yuv420p10le", -1},
        {{"--preset=fast", "a", "b"}, -1, -1, "", "fast", "", -1},
    };
    for (const ffmpeg_case& c : cases) {
        const command_line parsed = parse_command_line(c.args);
        const run_request& r = parsed.request;
        // range_times is set only when a time option was given, so a range that starts at 0
        // differs from no range. Its value is read only after this check.
        ASSERT_EQ(r.range_times.has_value(), c.begin >= 0) << c.args[0];
        if (r.range_times) {
            EXPECT_DOUBLE_EQ(r.range_times->begin, c.begin) << c.args[0];
            EXPECT_DOUBLE_EQ(r.range_times->end, c.end) << c.args[0];
        }
        EXPECT_EQ(r.sink.codec, c.codec) << c.args[0];
        EXPECT_EQ(r.sink.pix_fmt, c.pix_fmt) << c.args[0];
        EXPECT_DOUBLE_EQ(r.sink.crf, c.crf) << c.args[0];
        const auto& options = r.sink.encoder_options;
        // The preset has no field of its own; it travels as a key and value among the encoder
        // options, so it is looked up by key.
        const auto preset = std::ranges::find(options, std::string("preset"), [](const auto& o) { return o.first; });
        EXPECT_EQ(preset == options.end() ? "" : preset->second, c.preset) << c.args[0];
    }
    // With -i the input is already named, so the one remaining plain word is the output, even with
    // another option between them.
    const command_line given = parse_command_line({"-i", "in.mp4", "-y", "out.mkv"});
    EXPECT_EQ(given.request.input, "in.mp4");
    EXPECT_EQ(given.request.output, "out.mkv");
}

TEST(Options, FFmpegsStreamChoicesBecomeTheSelection)
{
    // The selection is copied out because the parsed command line is a temporary that ends with
    // this statement. -sn and -dn set flags and add no entry, so five -map options give five maps.
    const stream_selection s = parse_command_line({"-map", "0:v", "-map", "0:a:1", "-map", "-0:s?", "-map", "0:3",
                                                   "-map", "0", "-sn", "-dn", "a", "b"})
                                   .request.sink.streams;
    // This must stop the test on a mismatch: the loop runs over s.maps and would read past the end
    // of expected if there were more.
    ASSERT_EQ(s.maps.size(), 5u);
    // Kind 0 means a stream of any kind and index -1 all that match. So "0:3" is the input's
    // stream 3 whatever it holds, "0" is every stream, and "-0:s?" takes the subtitles away
    // without insisting that there are any.
    const struct {
        char kind;
        int index;
        bool take_away, optional;
    } expected[] = {{'v', -1, false, false}, {'a', 1, false, false}, {'s', -1, true, true}, {0, 3, false, false},
                    {0, -1, false, false}};
    for (size_t i = 0; i < s.maps.size(); ++i) {
        EXPECT_EQ(s.maps[i].kind, expected[i].kind) << s.maps[i].text;
        EXPECT_EQ(s.maps[i].index, expected[i].index) << s.maps[i].text;
        EXPECT_EQ(s.maps[i].take_away, expected[i].take_away) << s.maps[i].text;
        EXPECT_EQ(s.maps[i].optional, expected[i].optional) << s.maps[i].text;
    }
    // Only -sn and -dn were given, so the audio flag has to stay clear.
    EXPECT_FALSE(s.no_audio);
    EXPECT_TRUE(s.no_subtitles);
    EXPECT_TRUE(s.no_data);
    EXPECT_TRUE(parse_command_line({"-an", "a", "b"}).request.sink.streams.no_audio);
}

// The message is a part of the expected text, not the whole of it.
struct option_refusal {
    std::vector<std::string> args;
    std::string message;
};

// What cannot be taken is refused with the reason, and FFmpeg's options that sorvane does
// another way name the way.
TEST(Options, RefusalsSayWhyAndWhatDoesTheJob)
{
    // The words "-1" after -ss and "-4" after -crf look like options but are taken as values, so
    // the complaint is about the value. The one about -crf uses sorvane's own name, --crf, because
    // both spellings lead to the same option.
    const option_refusal cases[] = {
        {{"-ss", "1", "--range", "0:5", "a", "b"}, "--range or with -ss, -to and -t, not both"},
        {{"-ss", "5", "-to", "2", "a", "b"}, "-to is not after -ss"},
        {{"-ss", "-1", "a", "b"}, "-ss takes a time from the start"},
        {{"-t", "soon", "a", "b"}, "-t takes a time from the start"},
        {{"--crf", "1.2.3", "a", "b"}, "--crf takes a number, 0 or more (18 or 18.5), not '1.2.3'"},
        {{"-crf", "-4", "a", "b"}, "--crf takes a number"},
        {{"-map", "1:a", "a", "b"}, "-map 1:a: sorvane reads one input, 0"},
        {{"-map", "0:a1", "a", "b"}, "is not a stream kind"},
        {{"-map", "0:p:1", "a", "b"}, "not FFmpeg's programme, metadata or id forms"},
        {{"-c:v", "copy", "a", "b"}, "sorvane filters the video, so it is encoded"},
        {{"-i", "a", "b", "c"}, "give one OUTPUT after -i INPUT"},
        {{"-i", "a", "-i", "b", "c"}, "-i given twice (a, b): sorvane reads one input"},
        {{"-version"}, "no option -version here: --version prints the version"},
        {{"-help"}, "no option -help here: --help (-h) lists the options"},
        {{"-nostdin", "a", "b"}, "no option -nostdin here: sorvane reads no keys from standard input"},
        {{"-vf", "hqdn3d", "a", "b"}, "no option -vf here: sorvane runs its own filter alone, set with --luma-low"},
        {{"-c:a", "aac", "a", "b"}, "choose which with -map, or leave them out with -an"},
        {{"-b:v", "2M", "a", "b"}, "--encoder-option KEY=VALUE"},
        {{"-r", "30", "a", "b"}, "--framerate R"},
        {{"-frames:v", "10", "a", "b"}, "--range 0:N writes the first N frames"},
        {{"-movflags", "+faststart", "a", "b"}, "--format-option KEY=VALUE"},
        {{"-x264opts", "k=v", "a", "b"}, "--encoder-option x264opts=VALUE, a format's as --format-option x264opts"},
    };
    // The exception is caught by hand because its text matters, not just its type. A command line
    // that is wrongly accepted is recorded and the loop goes on to the next case.
    for (const option_refusal& c : cases) {
        try {
            parse_command_line(c.args);
            ADD_FAILURE() << c.args[0] << " was taken";
        } catch (const tool_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.args[0] << ": " << e.what();
        }
    }
    try {
        parse_command_line({"--frobnicate", "a", "b"});
        ADD_FAILURE() << "--frobnicate was taken";
    } catch (const tool_error& e) {
        // Compared as a whole, unlike the cases above: an option known to neither side gets the
        // pointer to the help and no further advice.
        EXPECT_EQ(std::string(e.what()), "unknown option --frobnicate (see --help)");
    }
}

TEST(Options, HelpNamesEachSliderAsTheEditorDoes)
{
    // The runs of spaces are part of the match: each description starts 18 characters after its
    // option does, so a change to that column in usage() has to be made here too.
    const std::string text = usage();
    for (const char* expected : {"--luma-low N      0-10, default 5: luma strength of the low band (輝度L)",
                                 "--chroma-high N   0-10, default 5: chroma strength of the high band (色H)",
                                 "--strong          also average the high band within each row pair (強)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

// Columns as a terminal shows them: the wide East Asian characters (the sliders' names) take two.
size_t columns(const std::string& line)
{
    // Decodes UTF-8 by hand, as neither bytes nor characters give the width on a terminal.
    size_t n = 0;
    for (size_t i = 0; i < line.size();) {
        const unsigned char lead = static_cast<unsigned char>(line[i]);
        // The lead byte tells the length of the sequence: 0xE8 is below 0xF0, so it starts three
        // bytes.
        const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask keeps the payload bits of the lead byte, 0x0F for three bytes. For 輝, E8 BC 9D,
        // the lead gives 8, and six bits from each of the other two make 0x8F1D, which falls in
        // the second wide range.
        char32_t c = bytes == 1 ? lead : lead & (0x7F >> bytes);
        // The second condition keeps a sequence cut off at the end of the line from being read
        // past it.
        for (size_t k = 1; k < bytes && i + k < line.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        // The range of fullwidth forms stops at FF60 because the halfwidth katakana after it take
        // one column. Characters outside these ranges count as one.
        const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                          (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                          (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
        n += wide ? 2 : 1;
        i += bytes;
    }
    return n;
}

TEST(Options, HelpFitsInAHundredColumns)
{
    std::istringstream text(usage());
    std::string line;
    while (std::getline(text, line))
        EXPECT_LE(columns(line), 100u) << line;
    // Checks the counter itself: 1 + 2 + 2 + 1 + 1 columns, against 5 characters and 9 bytes.
    EXPECT_EQ(columns("(輝度L)"), 7u);
}

// Each example at the end of the help is a command line the parser takes as it stands.
TEST(Options, HelpExamplesAreTaken)
{
    const std::string text = usage();
    const size_t start = text.find("\nExamples:\n");
    ASSERT_NE(start, std::string::npos);
    // The heading with its two line breaks is 11 characters long. All text after it is read as
    // examples, so they have to stay the last section of the help.
    std::istringstream examples(text.substr(start + 11));
    std::string line;
    int seen = 0;
    while (std::getline(examples, line)) {
        // Finds the prefix at position 0 only. It is 10 characters long, the offset used below; a
        // blank line or a note among the examples fails here.
        ASSERT_EQ(line.rfind("  sorvane ", 0), 0u) << line;
        // The command ends at the first double space, where its description starts. Without one,
        // the count is huge and the rest of the line is taken. Words are split at blanks with no
        // shell quoting, so an example cannot hold a quoted blank.
        std::istringstream words(line.substr(10, line.find("  ", 10) - 10));
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        EXPECT_NO_THROW({
            const command_line c = parse_command_line(args);
            EXPECT_EQ(c.action, command_line::FILTER) << line;
        }) << line;
        ++seen;
    }
    // Without this the test would pass on an empty list, with no example tried.
    EXPECT_GE(seen, 3);
}

}  // namespace

#include "tool/options.h"

#include "tool/tool_error.h"

const char USAGE[] =
    "usage: sorvane [options] INPUT OUTPUT\n"
    "       sorvane --demo DIR\n"
    "\n"
    "Reduces the noise of a video. INPUT is a YUV4MPEG2 stream or any video FFmpeg reads;\n"
    "OUTPUT is YUV4MPEG2 in the input's format. Either may be - for a pipe.\n"
    "\n"
    "  --luma-low N      0-10, default 5: luma strength of the low band (輝度L)\n"
    "  --luma-high N     0-10, default 5: luma strength of the high band (輝度H)\n"
    "  --chroma-low N    0-10, default 5: chroma strength of the low band (色L)\n"
    "  --chroma-high N   0-10, default 5: chroma strength of the high band (色H)\n"
    "  --strong          also average the high band within each row pair (強)\n"
    "  --range A:B       output frames A to B-1 only; adjacent ranges join into the whole run\n"
    "  --compare N FILE  write frame N before and after, side by side, as a PNG picture\n"
    "  --quiet           no progress or summary on standard error\n"
    "  --demo DIR        filter a made-up noisy clip into DIR and report its PSNR\n"
    "  --help            this text\n";

namespace {

long long number(const std::string& text, const std::string& what)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos)
        throw tool_error(what + " needs a whole number, not '" + text + "'");
    return std::stoll(text);
}

void strength(int& setting, const std::string& option, const char* host_name, const std::string& value)
{
    const std::string what = option + " (" + host_name + ")";
    const long long v = number(value, what);
    if (v > 10)
        throw tool_error(what + " must be 0 to 10, not " + value);
    setting = static_cast<int>(v);
}

}  // namespace

command_line parse_command_line(const std::vector<std::string>& args)
{
    command_line c;
    std::vector<std::string> files;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw tool_error(a + " needs a value");
            return args[++i];
        };
        filter_settings& s = c.request.settings;
        if (a == "--help" || a == "-h") {
            c.action = command_line::HELP;
        } else if (a == "--luma-low") {
            strength(s.luma_low, a, "輝度L", value());
        } else if (a == "--luma-high") {
            strength(s.luma_high, a, "輝度H", value());
        } else if (a == "--chroma-low") {
            strength(s.chroma_low, a, "色L", value());
        } else if (a == "--chroma-high") {
            strength(s.chroma_high, a, "色H", value());
        } else if (a == "--strong") {
            s.strong = true;
        } else if (a == "--quiet" || a == "-q") {
            c.request.quiet = true;
        } else if (a == "--range") {
            const std::string& v = value();
            const size_t colon = v.find(':');
            if (colon == std::string::npos)
                throw tool_error("--range takes A:B, the first frame and the frame after the last");
            c.request.range_begin = number(v.substr(0, colon), "--range");
            c.request.range_end = number(v.substr(colon + 1), "--range");
            if (c.request.range_end < c.request.range_begin)
                throw tool_error("--range " + v + " ends before it begins");
        } else if (a == "--compare") {
            c.request.compare_frame = number(value(), "--compare");
            c.request.compare_path = value();
        } else if (a == "--demo") {
            c.action = command_line::DEMO;
            c.demo_directory = value();
        } else if (a.size() > 1 && a[0] == '-') {
            throw tool_error("unknown option " + a + " (see --help)");
        } else {
            files.push_back(a);
        }
    }
    if (c.action == command_line::FILTER) {
        if (files.size() != 2)
            throw tool_error("give an INPUT and an OUTPUT (see --help)");
        c.request.input = files[0];
        c.request.output = files[1];
    }
    return c;
}

#include "tool/host/declared_settings.h"

#include <iconv.h>

#include "host/filter_table.h"
#include "host/interface/settings.h"

namespace {

// The table's texts are code page 932; the terminal's are UTF-8.
std::string utf8_from_cp932(const char* text)
{
    std::string in(text), out(4 * in.size() + 4, '\0');
    iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return in;
    char* from = in.data();
    char* to = out.data();
    size_t from_left = in.size(), to_left = out.size();
    const bool converted = iconv(convert, &from, &from_left, &to, &to_left) != static_cast<size_t>(-1);
    iconv_close(convert);
    if (!converted)
        return in;
    out.resize(out.size() - to_left);
    return out;
}

struct setting_words {
    int position;
    const char* key;
    const char* meaning;
};

constexpr setting_words SLIDER_WORDS[] = {
    {TRACK_LUMA_LOW, "luma-low", "luma strength of the low band"},
    {TRACK_LUMA_HIGH, "luma-high", "luma strength of the high band"},
    {TRACK_CHROMA_LOW, "chroma-low", "chroma strength of the low band"},
    {TRACK_CHROMA_HIGH, "chroma-high", "chroma strength of the high band"},
};

std::vector<declared_setting> read_sliders()
{
    const FILTER_DLL* table = GetFilterTable();
    std::vector<declared_setting> sliders(static_cast<size_t>(table->track_n));
    for (const setting_words& w : SLIDER_WORDS) {
        if (w.position >= table->track_n)
            continue;
        sliders[w.position] = {w.key, w.meaning, utf8_from_cp932(table->track_name[w.position]),
                               table->track_s[w.position], table->track_e[w.position],
                               table->track_default[w.position]};
    }
    return sliders;
}

}  // namespace

const std::vector<declared_setting>& declared_sliders()
{
    static const std::vector<declared_setting> sliders = read_sliders();
    return sliders;
}

const declared_setting& declared_check()
{
    static const declared_setting check = [] {
        const FILTER_DLL* table = GetFilterTable();
        return declared_setting{"strong", "also average the high band within each row pair",
                                utf8_from_cp932(table->check_name[CHECK_STRONG]), 0, 1,
                                table->check_default[CHECK_STRONG]};
    }();
    return check;
}

filter_settings default_settings()
{
    filter_settings s;
    for (const declared_setting& slider : declared_sliders())
        s.track.push_back(slider.default_value);
    s.check = declared_check().default_value;
    return s;
}

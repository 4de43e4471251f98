/*
 * Translates header tags into FFmpeg-style stream properties and back. Reading walks the tags
 * once, a later one overriding an earlier one, and then settles siting and range with the help of
 * the parsed format, so the header must have come through parsing first. Writing builds the tags
 * from a format and properties, leaving out aspect and range when they are unknown.
 */
#include "tool/y4m/y4m_properties.h"

#include <cstdio>

namespace {

// "30000:1001" gives 30000/1001. Text that does not parse, or a part that is zero or negative, as
// in "0:0", gives 0/1, whose zero numerator means unknown to the callers.
AVRational ratio(const std::string& text)
{
    int num = 0, den = 0;
    if (std::sscanf(text.c_str(), "%d:%d", &num, &den) == 2 && num > 0 && den > 0)
        return {num, den};
    return {0, 1};
}

std::string tag(char name, const std::string& value)
{
    std::string t(1, name);
    return t.append(value);
}

}  // namespace

video_properties y4m_properties(const y4m_header& h)
{
    video_properties p;
    bool range_given = false;
    for (const std::string& tag : h.tags) {
        const std::string value = tag.substr(1);
        switch (tag[0]) {
        case 'F':
            // An unknown rate leaves both fields at their defaults, as 0/1 has no usable inverse.
            // Otherwise one tick is one frame: 25:1 gives a time base of 1/25.
            if (const AVRational rate = ratio(value); rate.num > 0) {
                p.frame_rate = rate;
                p.time_base = av_inv_q(rate);
            }
            break;
        case 'A': p.sample_aspect = ratio(value); break;
        case 'I':
            p.field_order = value == "t"   ? AV_FIELD_TT
                            : value == "b" ? AV_FIELD_BB
                            : value == "p" ? AV_FIELD_PROGRESSIVE
                                           : AV_FIELD_UNKNOWN;
            break;
        case 'C':
            // The two exact names must be tested before the prefix, which would match them too.
            // 420jpeg, plain 420 and deep forms such as 420p10 all end up as centre.
            p.siting = value == "420mpeg2" ? AVCHROMA_LOC_LEFT
                       : value == "420paldv" ? AVCHROMA_LOC_TOPLEFT
                       : value.compare(0, 3, "420") == 0 ? AVCHROMA_LOC_CENTER
                                                         : AVCHROMA_LOC_UNSPECIFIED;
            break;
        // Notes only that the tag is there; its value was already parsed into h.format.full_range.
        case 'X': range_given = range_given || tag.compare(0, 12, "XCOLORRANGE=") == 0; break;
        default: break;
        }
    }
    if (h.format.chroma == chroma_layout::c420 && p.siting == AVCHROMA_LOC_UNSPECIFIED)
        p.siting = AVCHROMA_LOC_CENTER;  // a 4:2:0 stream without a C tag is 420jpeg
    // Without a tag, limited range is not assumed: p.range keeps its default, so an unstated range
    // stays distinct from a stated one.
    if (range_given || h.format.full_range)
        p.range = h.format.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return p;
}

std::string y4m_colorspace_tag(const video_format& f, AVChromaLocation siting)
{
    const char* layout = f.chroma == chroma_layout::c420   ? "420"
                         : f.chroma == chroma_layout::c422 ? "422"
                         : f.chroma == chroma_layout::c444 ? "444"
                                                           : "mono";
    // Only the 8-bit 4:2:0 names tell the siting. Deeper formats append the depth, as in "420p10"
    // or "mono12", and siting plays no part.
    if (f.depth == 8) {
        if (f.chroma != chroma_layout::c420)
            return layout;
        return siting == AVCHROMA_LOC_LEFT ? "420mpeg2" : siting == AVCHROMA_LOC_TOPLEFT ? "420paldv" : "420jpeg";
    }
    return std::string(layout) + (f.chroma == chroma_layout::mono ? "" : "p") + std::to_string(f.depth);
}

std::string y4m_interlace_tag(AVFieldOrder order)
{
    // The first letter of the order decides, so TB counts as top first like TT. Progressive and
    // unknown both give Ip.
    switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_TB: return "It";
    case AV_FIELD_BB:
    case AV_FIELD_BT: return "Ib";
    default: return "Ip";
    }
}

std::vector<std::string> y4m_tags(const video_format& f, const video_properties& p)
{
    std::vector<std::string> tags = {tag('W', std::to_string(f.width)), tag('H', std::to_string(f.height))};
    const AVRational rate = p.frame_rate;
    tags.push_back(tag('F', std::to_string(rate.num) + ":" + std::to_string(rate.den)));
    const AVRational aspect = p.sample_aspect;
    // An unknown aspect, such as the 0/1 from ratio, gets no A tag.
    if (aspect.num > 0 && aspect.den > 0)
        tags.push_back(tag('A', std::to_string(aspect.num) + ":" + std::to_string(aspect.den)));
    tags.push_back(y4m_interlace_tag(p.field_order));
    tags.push_back(tag('C', y4m_colorspace_tag(f, p.siting)));
    // p.range decides only whether the tag is written; its value comes from the format.
    if (p.range != AVCOL_RANGE_UNSPECIFIED)
        tags.push_back(f.full_range ? "XCOLORRANGE=FULL" : "XCOLORRANGE=LIMITED");
    return tags;
}

// Each numbered picture is a file of its own, written beside its name and renamed once whole;
// an existing one is replaced only with -y.
#ifndef SORVANE_TOOL_NUMBERED_PICTURES_H
#define SORVANE_TOOL_NUMBERED_PICTURES_H

#include <memory>
#include <string>

#include "tool/writing/muxer_output.h"
#include "tool/writing/output_file.h"

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;

class numbered_pictures {
public:
    // `rules`: the input never replaced, and whether an existing picture may be.
    explicit numbered_pictures(const output_choice& rules) : destination(rules) {}

    // The muxer opens and closes each picture through this object, which must outlive it.
    void attach(AVFormatContext& muxer);
    // Why a picture could not be written; empty when every one was.
    const std::string& failure() const { return picture_failure; }

private:
    static int open_picture(AVFormatContext* s, AVIOContext** pb, const char* url, int, AVDictionary**);
    static int close_picture(AVFormatContext* s, AVIOContext* pb);

    output_choice destination;
    std::unique_ptr<output_file> picture_file;  // the numbered picture being written
    file_output picture_output{nullptr};
    std::string picture_failure;
};

#endif

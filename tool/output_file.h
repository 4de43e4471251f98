// Where the filtered stream goes: standard output, a device or pipe written as it is, or a file
// that appears under its name only once it is complete. A user's file is never lost: an output
// that is the input (through any link) is refused, an existing file is replaced only when asked,
// and a link is followed to the file it names, which is then replaced by rename.
#ifndef SORVANE_TOOL_OUTPUT_FILE_H
#define SORVANE_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

struct output_choice {
    std::string path;          // "-" is standard output
    std::string input;         // the input's path, "-" for standard input: never replaced
    bool overwrite = false;    // an existing file may be replaced
};

class output_file {
public:
    // Throws tool_error, before anything is created, when the output may not be written.
    explicit output_file(const output_choice& choice);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* stream() const { return out; }
    // Flushes, closes and moves the file to its name. Throws tool_error on failure.
    void commit();
    // For messages after a failure: where the frames written so far are.
    std::string partial_path() const { return temporary; }
    // Closes and removes what was written under the temporary name; nothing else is touched.
    void discard();

private:
    std::string final_path, temporary;
    std::FILE* out = nullptr;
    int mode = 0;  // permission bits the finished file gets
};

// True when both paths name the same existing file, through links or not.
bool same_file(const std::string& a, const std::string& b);

#endif

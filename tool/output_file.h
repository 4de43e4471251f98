// Where the filtered stream goes: standard output, or a file that appears under its name only
// once it is complete.
#ifndef SORVANE_TOOL_OUTPUT_FILE_H
#define SORVANE_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

class output_file {
public:
    // "-" is standard output; anything else is written under a temporary name beside it.
    explicit output_file(const std::string& path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* stream() const { return out; }
    // Flushes, closes and moves the file to its name. Throws tool_error on failure.
    void commit();
    // For messages after a failure: where the frames written so far are.
    std::string partial_path() const { return temporary; }

private:
    std::string final_path, temporary;
    std::FILE* out = nullptr;
};

#endif

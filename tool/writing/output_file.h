// Where the filtered stream (or a picture, or a demo clip) goes: standard output, a device or pipe
// written as it is, or a file that appears under its name only once it is complete. A user's file
// is never lost: an output that is the input (through any link) is refused, an existing file is
// replaced only when asked (one that appears during the run too), and a link is followed to the
// file it names, which is then replaced by rename, keeping its permissions, owner and group where
// the process may.
#ifndef SORVANE_TOOL_OUTPUT_FILE_H
#define SORVANE_TOOL_OUTPUT_FILE_H

#include <cstdio>
#include <string>

#include "tool/tool_error.h"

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
    // The same refusals, with nothing created or opened (for --dry-run).
    static void check(const output_choice& choice);
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    std::FILE* stream() const { return out; }
    // Whether the name held a file (or a device, or a pipe) before.
    bool existed() const { return replacing; }
    // Whether it is written under a temporary name first.
    bool is_file() const { return !temporary.empty(); }
    // Starts writing to the disk what has reached the file since the last call, in whole steps of
    // a few MiB, without waiting for it: commit's flush then finds little left. What was written
    // some steps and frames before is waited for and let go of by the file cache, so that the
    // writer keeps to the disk's pace only where the disk falls behind. Called as the run goes;
    // nothing for a pipe or a device. Throws tool_error where the disk has refused what was
    // written.
    void write_back();
    // Flushes to the disk, closes and moves the file to its name, then flushes its folder.
    // Throws tool_error on failure, and name_taken when, without overwrite, a file took the
    // name meanwhile: the output is then kept under its temporary name.
    void commit();
    // Flushes and closes the file under its temporary name, for the user to take, and gives that
    // name. Throws tool_error when it cannot be written whole (it is removed then).
    std::string keep();
    // Closes and removes what was written under the temporary name; nothing else is touched.
    // What is neither committed nor kept is discarded when the object goes.
    void discard();

private:
    void close_checked();
    bool take_free_name() const;
    std::string final_path, temporary;
    bool overwrite = false;
    bool replacing = false;
    std::FILE* out = nullptr;
    int mode = 0;  // permission bits the finished file gets
    long long written_back = 0;  // bytes from the start whose writing to the disk was started
    long long released = 0;      // bytes from the start on the disk and let go of by the file cache
    bool releasing = true;       // false where the file system cannot wait for a range
    long long size_seen = 0;     // the file's size at the last call
    long long largest_call = 0;  // the most bytes written between two calls: about a frame
};

// A file appeared at the output's name while it was written; the message names where the
// output is.
struct name_taken : tool_error {
    using tool_error::tool_error;
};

// Removes every temporary file not yet committed, kept or discarded, numbered pictures' included:
// for a process about to end at once, which then creates none.
void remove_unfinished_outputs();

// True when both paths name the same existing file, through links or not.
bool same_file(const std::string& a, const std::string& b);

#endif

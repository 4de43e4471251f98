/*
 * Opens the output and, on commit, puts it in place. A regular or new file is written under a
 * temporary name beside its final one and renamed once flushed and closed; standard output and
 * special files are written directly.
 */
#include "tool/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tool/tool_error.h"

output_file::output_file(const std::string& path) : final_path(path)
{
    if (path == "-") {
        out = stdout;
        return;
    }
    // A device, a pipe or a link is written as it is: renaming a file over it would replace it.
    struct stat existing {};
    // lstat looks at a link itself rather than its target, so a link takes this branch and fopen
    // follows it.
    if (lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        out = std::fopen(path.c_str(), "wb");
        if (!out)
            throw tool_error("cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".partial-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    // mkstemp writes the chosen name over the X's, hence the writable, null-terminated copy.
    const int fd = mkstemp(name.data());
    if (fd < 0)
        throw tool_error("cannot create " + path + ": " + std::strerror(errno));
    temporary = name.data();
    // The finished file gets the permissions any new file would.
    const mode_t mask = umask(0);
    umask(mask);
    // mkstemp creates the file for its owner alone; a umask of 022 makes this 0644.
    fchmod(fd, 0666 & ~mask);
    out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        throw tool_error("cannot create " + path + ": " + std::strerror(errno));
    }
}

output_file::~output_file()
{
    if (out && out != stdout)
        std::fclose(out);
}

void output_file::commit()
{
    if (std::fflush(out) != 0)
        throw tool_error(std::string("cannot write output: ") + std::strerror(errno));
    if (out == stdout)
        return;
    std::FILE* closing = out;
    // fclose gives up the stream even when it fails, so the destructor must not see it again.
    out = nullptr;
    if (std::fclose(closing) != 0)
        throw tool_error(std::string("cannot write output: ") + std::strerror(errno));
    if (temporary.empty())
        return;
    if (std::rename(temporary.c_str(), final_path.c_str()) != 0)
        throw tool_error("cannot move " + temporary + " to " + final_path + ": " + std::strerror(errno));
    temporary.clear();
}

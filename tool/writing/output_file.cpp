#include "tool/writing/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "tool/tool_error.h"

namespace {

// Large enough that the calls cost nothing beside the writes, small enough that the disk starts
// at once and that the flush at the end waits for a few steps at most.
constexpr long long WRITE_BACK_STEP = 8 << 20;
// How far behind the writing the pages already on the disk are waited for and let go: some
// steps, and some frames of the largest frames, so that a disk that keeps up on the whole is
// not waited for when it stalls for a moment.
constexpr long long RELEASE_STEPS = 4;
constexpr long long RELEASE_FRAMES = 4;

std::string system_message()
{
    return std::strerror(errno);
}

// The file a path names once every link is followed.
std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        throw tool_error("cannot follow " + path + ": " + system_message());
    return buffer;
}

// Temporary files neither committed, kept nor discarded yet, for a process ending at once.
std::mutex unfinished_mutex;
std::vector<std::string> unfinished;

// Created and recorded at once, so that a process ending at any moment removes it.
int create_tracked(std::vector<char>& name_template)
{
    std::lock_guard lock(unfinished_mutex);
    const int fd = mkstemp(name_template.data());
    if (fd >= 0)
        unfinished.emplace_back(name_template.data());
    return fd;
}

void untrack(const std::string& name)
{
    std::lock_guard lock(unfinished_mutex);
    std::erase(unfinished, name);
}

}  // namespace

void remove_unfinished_outputs()
{
    // Held until the process ends: nothing is created after.
    unfinished_mutex.lock();
    for (const std::string& name : unfinished)
        unlink(name.c_str());
}

bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void output_file::check(const output_choice& c)
{
    if (c.path == "-")
        return;
    if (c.path.empty())
        throw tool_error("an empty name is no file name");
    if (c.path.back() == '/')
        throw tool_error(c.path + " names a folder; give a file name");
    struct stat name {}, target {};
    const bool named = lstat(c.path.c_str(), &name) == 0;
    const bool exists = stat(c.path.c_str(), &target) == 0;
    if (named && !exists)
        throw tool_error(c.path + " is a link to a file that does not exist; give the file's own path");
    if (!exists) {
        const std::filesystem::path folder = std::filesystem::path(c.path).parent_path();
        if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
            throw tool_error("cannot create " + c.path + ": " + system_message());
        return;
    }
    if (c.input != "-" && same_file(c.input, c.path))
        throw tool_error(c.path + " is the input; give another name for the output");
    if (S_ISDIR(target.st_mode))
        throw tool_error(c.path + " is a directory");
    if (!S_ISREG(target.st_mode))
        return;
    if (!c.overwrite)
        throw tool_error(c.path + " exists; add -y (--overwrite) to replace it");
    // Renaming over a file its owner may not write would replace what writing could not.
    if (access(c.path.c_str(), W_OK) != 0)
        throw tool_error("cannot replace " + c.path + ": " + system_message());
}

output_file::output_file(const output_choice& c) : final_path(c.path), overwrite(c.overwrite)
{
    check(c);
    if (c.path == "-") {
        out = stdout;
        return;
    }
    struct stat target {};
    const bool exists = stat(c.path.c_str(), &target) == 0;
    replacing = exists;
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;  // what any new file gets
    if (exists) {
        // A device or a pipe is written as it is: renaming a file over it would replace it.
        if (!S_ISREG(target.st_mode)) {
            out = std::fopen(c.path.c_str(), "wb");
            if (!out)
                throw tool_error("cannot open " + c.path + ": " + system_message());
            return;
        }
        final_path = resolved(c.path);
        mode = target.st_mode & 07777;
    }
    std::string base = final_path;
    const std::string suffix = ".partial-XXXXXX";
    // A name near the folder's longest keeps its temporary one within it, cut at a character.
    const size_t name_at = base.rfind('/') + 1, longest = NAME_MAX - suffix.size();
    if (base.size() - name_at > longest) {
        base.resize(name_at + longest);
        while (static_cast<unsigned char>(base.back()) >> 6 == 2)  // a UTF-8 continuation byte
            base.pop_back();
        base.pop_back();  // the character they continued, or the last whole one
    }
    std::vector<char> name_template(base.begin(), base.end());
    name_template.insert(name_template.end(), suffix.begin(), suffix.end());
    name_template.push_back('\0');
    const int fd = create_tracked(name_template);
    if (fd < 0)
        throw tool_error("cannot create " + c.path + ": " + system_message());
    temporary = name_template.data();
    // Owner first, since a change of owner may clear permission bits; the group alone where the
    // owner is not the process's to give, and neither where the group is not either.
    if (exists && fchown(fd, target.st_uid, target.st_gid) != 0)
        (void)!fchown(fd, static_cast<uid_t>(-1), target.st_gid);
    fchmod(fd, static_cast<mode_t>(mode));
    out = fdopen(fd, "wb");
    if (!out) {
        close(fd);
        unlink(temporary.c_str());
        untrack(temporary);
        throw tool_error("cannot create " + c.path + ": " + system_message());
    }
}

output_file::~output_file()
{
    discard();
}

void output_file::write_back()
{
    struct stat written {};
    if (temporary.empty() || !out || fstat(fileno(out), &written) != 0)
        return;
    largest_call = std::max(largest_call, written.st_size - size_seen);
    size_seen = written.st_size;
    const long long end = written.st_size / WRITE_BACK_STEP * WRITE_BACK_STEP;
    if (end <= written_back)
        return;
    // A failure here is the flush's to report: starting the writing consumes no error.
    sync_file_range(fileno(out), written_back, end - written_back, SYNC_FILE_RANGE_WRITE);
    written_back = end;
    // The pages written some steps ago are let go of once on the disk. The writes then reuse
    // pages just freed instead of taking fresh ones from the system (each of which a virtual
    // machine may first have to find), and an output of any size holds a few steps of memory,
    // not the machine's free memory. Dirty pages are never dropped, so nothing here can lose a
    // byte.
    const long long frame_steps = (RELEASE_FRAMES * largest_call + WRITE_BACK_STEP - 1) / WRITE_BACK_STEP;
    const long long on_disk = written_back - std::max(RELEASE_STEPS, frame_steps) * WRITE_BACK_STEP;
    if (!releasing || on_disk <= released)
        return;
    if (sync_file_range(fileno(out), released, on_disk - released,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        // A file system that cannot wait for a range: its pages stay, as any file's do.
        if (errno == EINVAL || errno == ESPIPE || errno == ENOSYS || errno == EOPNOTSUPP) {
            releasing = false;
            return;
        }
        // Pages the disk refused are left clean, and the error is told once, here: a flush
        // after it would find nothing to report, and a damaged file would take its name.
        throw tool_error("cannot write output: " + system_message());
    }
    posix_fadvise(fileno(out), released, on_disk - released, POSIX_FADV_DONTNEED);
    released = on_disk;
}

void output_file::close_checked()
{
    if (std::fflush(out) != 0)
        throw tool_error("cannot write output: " + system_message());
    if (out == stdout)
        return;
    // On the disk before it takes its name: else a crash just after could leave the name empty.
    if (!temporary.empty() && fsync(fileno(out)) != 0)
        throw tool_error("cannot write output: " + system_message());
    std::FILE* closing = std::exchange(out, nullptr);
    if (std::fclose(closing) != 0)
        throw tool_error("cannot write output: " + system_message());
}

void output_file::commit()
{
    try {
        close_checked();
    } catch (const tool_error&) {
        discard();
        throw;
    }
    if (temporary.empty())
        return;
    if (!(overwrite ? std::rename(temporary.c_str(), final_path.c_str()) == 0 : take_free_name())) {
        if (errno != EEXIST)
            throw tool_error("cannot move " + temporary + " to " + final_path + ": " + system_message());
        untrack(temporary);
        throw name_taken(final_path + " appeared during the run and is as it was; the output is in " +
                         std::exchange(temporary, std::string()));
    }
    untrack(temporary);
    temporary.clear();
    // The new name on the disk too.
    const std::filesystem::path folder = std::filesystem::path(final_path).parent_path();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = fd >= 0 && (fsync(fd) == 0 || errno == EINVAL);
    if (fd >= 0)
        close(fd);
    if (!flushed)
        throw tool_error("cannot flush the folder of " + final_path + ": " + system_message());
}

// Without -y the name is taken only while it holds no file, whatever appeared there meanwhile.
bool output_file::take_free_name() const
{
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system or kernel without the call: a link fails just as surely on a name taken.
    if (link(temporary.c_str(), final_path.c_str()) != 0)
        return false;
    unlink(temporary.c_str());
    return true;
}

std::string output_file::keep()
{
    try {
        close_checked();
    } catch (const tool_error&) {
        discard();
        throw;
    }
    untrack(temporary);
    return std::exchange(temporary, std::string());
}

void output_file::discard()
{
    if (out && out != stdout)
        std::fclose(out);
    out = nullptr;
    if (!temporary.empty()) {
        unlink(temporary.c_str());
        untrack(temporary);
    }
    temporary.clear();
}

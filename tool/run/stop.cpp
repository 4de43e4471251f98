#include "tool/run/stop.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "tool/run/stop_signal.h"
#include "tool/tool_error.h"
#include "tool/writing/compare_picture.h"

namespace {

// After Ctrl-C, SIGTERM or SIGHUP: no more frames are read; those handed to the writer are
// written and the file finished. It takes the asked name when that name held no file, else it
// stays under its temporary name. Nothing waits for a reader blocked on its input, nor for a
// writer blocked on a pipe: the process ends here, with the signal's status whatever fails on
// the way, and what cannot be finished is removed.
[[noreturn]] void finish_after_stop(int signal, run_flow& flow, progress_meter& progress, std::thread& writer,
                                    const run_outputs& outputs)
{
    const output_kind kind = outputs.kind;
    video_sink& sink = outputs.sink;
    std::optional<output_file>& output = outputs.output;
    std::optional<output_file>& picture = outputs.picture;
    std::string where;
    // Numbered pictures are files too, the last one begun finished or removed by the sink.
    const bool numbered = kind == output_kind::numbered_pictures;
    if (numbered || (output && output->is_file())) {
        if (writer.joinable())
            writer.join();  // a file is not a pipe: its writes end
        const std::string nothing = numbered && progress.frames() > 0
                                        ? "; they are in " + outputs.name
                                        : "; nothing was written to " + outputs.name;
        try {
            if (flow.failed() || progress.frames() == 0)
                throw tool_error("no frame was written");
            sink.finish();
            if (numbered) {
                where = "; they are in " + outputs.name;
            } else if (output->existed()) {
                where = "; they are in " + output->keep() + " (" + outputs.name + " is as it was)";
            } else {
                output->commit();
                where = "; they are in " + outputs.name;
            }
        } catch (const name_taken& e) {
            where = std::string("; ") + e.what();
        } catch (...) {
            if (output)
                output->discard();
            where = nothing;
        }
        if (picture && !outputs.picture_bytes.empty() && !picture->existed()) {
            try {
                write_picture(outputs.picture_bytes, *picture);
            } catch (const name_taken& e) {
                where += std::string("; ") + e.what();
            } catch (const std::exception& e) {
                where += std::string("; the comparison picture could not be written: ") + e.what();
            } catch (...) {
                where += "; the comparison picture could not be written";
            }
        }
    }
    if (picture)
        picture->discard();
    progress.finish();
    std::fprintf(stderr, "sorvane: stopped by %s after %lld frames%s\n", signal_name(signal), progress.frames(),
                 where.c_str());
    std::fflush(stderr);
    std::_Exit(128 + signal);
}

}  // namespace

// The run must never return, nor unwind, past a thread still joinable: std::thread's destructor
// would end the process. A reader blocked on a pipe, or a writer blocked on one, may never come
// back; so the only ways out of here are both stages joined, or the process ended by the stop.
void join_stages(run_flow& flow, progress_meter& progress, std::thread& reader, std::thread& writer,
                 const run_outputs& outputs)
{
    if (!flow.wait_until_done(&run_flow::writer_done))
        finish_after_stop(stop_signal(), flow, progress, writer, outputs);
    if (writer.joinable())
        writer.join();
    if (!flow.wait_until_done(&run_flow::reader_done))
        finish_after_stop(stop_signal(), flow, progress, writer, outputs);
    if (reader.joinable())
        reader.join();
}

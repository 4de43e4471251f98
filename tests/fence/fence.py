#!/usr/bin/env python3
"""Runs two sorvane binaries, an old and a new one, over the same inputs and arguments and
compares what they leave: every file written, byte for byte, standard error (the summary's
seconds and speed left out) and the exit status. A change that only moves code must leave all
three as they were; one that changes behaviour on purpose shows here exactly where.

The inputs: every case of the differential table (tests/differential/cases.txt, made the way it
makes them) and every input of the stream matrix (tests/differential/matrix.py). Each goes into
YUV4MPEG2, FFV1 in Matroska and the case's own output with its format's default encoder, with
FFmpeg's bitexact flags (Matroska's segment id, Ogg's serial numbers and MXF's ids are random
otherwise). A few requests around the part written, the comparison picture and refusals run on
one input besides (REQUESTS below).

usage: fence.py --old PATH --new PATH [--work DIR] [--jobs N] [--only SUBSTRING]
Exit status 0 when the two binaries agree on everything.
"""
import argparse
import concurrent.futures
import filecmp
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DIFFERENTIAL = os.path.join(HERE, "..", "differential")
sys.path.insert(0, DIFFERENTIAL)
import differential  # noqa: E402
import matrix  # noqa: E402

BITEXACT = ["--format-option", "fflags=+bitexact", "--encoder-option", "flags=+bitexact"]
# The only words of standard error that differ from run to run.
SUMMARY_TIMES = re.compile(r" in [0-9.]+ s \([0-9.]+ frames/s\)")
# Requests on one input beside the three outputs: name, arguments before INPUT OUTPUT, output name.
# The part in frames and in times, context frames at both ends, the comparison picture inside and
# outside the part, the null muxer, a kept file, and refusals.
REQUESTS = [
    ("range-frames", ["--range", "3:7"], "out.mkv"),
    ("range-open-end", ["--range", "6:"], "out.mkv"),
    ("range-times", ["--range", "0.12-0.28"], "out.mkv"),
    ("seek-to", ["-ss", "0.1", "-to", "0.3"], "out.mkv"),
    ("seek-duration", ["-ss", "0.2", "-t", "0.12"], "out.y4m"),
    ("compare-inside", ["--compare", "4", "look.png"], "out.mkv"),
    ("compare-outside-frames", ["--range", "1:5", "--compare", "8", "look.png"], "out.mkv"),
    ("compare-outside-times", ["--range", "0.04-0.16", "--compare", "8", "look.png"], "out.mkv"),
    ("null-muxer", ["-f", "null"], "-"),
    ("y4m-to-stdout", ["-f", "yuv4mpegpipe"], "-"),
    ("one-picture", ["--range", "2:3"], "out.png"),
    ("numbered-pictures", ["--range", "0:4"], "out-%02d.png"),
    ("dry-run", ["--dry-run"], "out.mkv"),
    ("no-overwrite", ["--no-overwrite"], "exists.mkv"),
    ("unknown-encoder", ["--codec", "no-such-encoder"], "out.mkv"),
    ("unknown-option", ["--no-such-option"], "out.mkv"),
    ("missing-input", ["--range", "0:2"], "out.mkv"),
    ("strong-threads", ["--strong", "--threads", "3"], "out.mkv"),
    ("map-no-audio", ["-an"], "out.mkv"),
]
REQUEST_INPUT = "mp4-h264-bframes-aac"


class Job:
    """One run of each binary: the input, the arguments before it and the output's name."""

    def __init__(self, name, source, arguments, output, feed=None):
        self.name, self.source, self.arguments, self.output, self.feed = name, source, arguments, output, feed


def run(binary, job, folder):
    os.makedirs(folder)
    if job.output == "exists.mkv":
        with open(os.path.join(folder, job.output), "wb") as f:
            f.write(b"a user's file")
    given = "-" if job.feed else job.source
    feed = open(job.feed, "rb") if job.feed else subprocess.DEVNULL
    try:
        p = subprocess.run([binary] + job.arguments + [given, job.output], cwd=folder, stdin=feed,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    finally:
        if job.feed:
            feed.close()
    if job.output == "-":
        with open(os.path.join(folder, "standard-output"), "wb") as f:
            f.write(p.stdout)
    return p.returncode, SUMMARY_TIMES.sub(" in S s (F frames/s)", p.stderr.decode(errors="replace"))


def files_of(folder):
    found = []
    for top, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, n), folder) for n in names]
    return sorted(found)


def check(job, old, new, work):
    folder = os.path.join(work, "runs", job.name)
    shutil.rmtree(folder, ignore_errors=True)
    old_status, old_err = run(old, job, os.path.join(folder, "old"))
    new_status, new_err = run(new, job, os.path.join(folder, "new"))
    problems = []
    if old_status != new_status:
        problems.append("exit status: old %d, new %d" % (old_status, new_status))
    if old_err != new_err:
        problems.append("standard error:\n--- old\n%s--- new\n%s" % (old_err, new_err))
    old_files, new_files = files_of(os.path.join(folder, "old")), files_of(os.path.join(folder, "new"))
    if old_files != new_files:
        problems.append("files: old %s, new %s" % (old_files, new_files))
    for name in set(old_files) & set(new_files):
        if not filecmp.cmp(os.path.join(folder, "old", name), os.path.join(folder, "new", name), shallow=False):
            problems.append("%s differs" % name)
    if not problems:
        shutil.rmtree(folder, ignore_errors=True)
    return job, new_status, problems


def stamp(*parts):
    return hashlib.sha1(json.dumps(parts).encode()).hexdigest()[:16]


def table_inputs(work, only):
    """name: (path, case) for the differential table's cases, made once per table line."""
    folder = os.path.join(work, "inputs")
    os.makedirs(folder, exist_ok=True)
    differential.HERE_DATA[0] = folder
    differential.write_fixtures(folder)
    made = {}
    for case in differential.read_table(os.path.join(DIFFERENTIAL, "cases.txt")):
        if only and only not in case.name and case.name != REQUEST_INPUT:
            continue
        key = os.path.join(folder, "%s-%s" % (case.name, stamp(case.make, case.then, case.input)))
        path = os.path.join(key, case.input)
        if not os.path.exists(key + ".done"):
            shutil.rmtree(key, ignore_errors=True)
            try:
                differential.make_input(case, key)
            except RuntimeError as e:
                print("SKIPPED: %s: %s" % (case.name, e))
                continue
            open(key + ".done", "w").close()
        made[case.name] = (path, case)
    return made


def stream_inputs(work, only):
    """name: path for the stream matrix's inputs."""
    folder = os.path.join(work, "matrix-inputs")
    os.makedirs(folder, exist_ok=True)
    matrix.write_fixtures(folder)
    made = {}
    for name, (file, make) in matrix.inputs(folder).items():
        if only and only not in "matrix-" + name:
            continue
        path = os.path.join(folder, "%s-%s%s" % (name, stamp(make), os.path.splitext(file)[1]))
        if not os.path.exists(path):
            part = "%s.part%s" % (path, os.path.splitext(file)[1])
            status, _, err = matrix.ffmpeg(make + [part])
            if status:
                print("SKIPPED: matrix input %s: %s" % (name, err.strip()[-100:]))
                continue
            os.replace(part, path)
        made[name] = path
    return made


def jobs(work, only):
    found = []
    cases = table_inputs(work, only)
    for name, (path, case) in cases.items():
        if only and only not in name:
            continue
        feed = path if case.pipe else None
        own = case.sv_options
        found.append(Job(name + ".y4m", path, own, "out.y4m", feed))
        found.append(Job(name + ".ffv1.mkv", path, own + BITEXACT + ["--codec", "ffv1"], "out.mkv", feed))
        found.append(Job(name + ".default", path, own + BITEXACT, "out." + case.out, feed))
    for name, path in stream_inputs(work, only).items():
        extension = os.path.splitext(path)[1]
        found.append(Job("matrix-%s.y4m" % name, path, [], "out.y4m"))
        found.append(Job("matrix-%s.ffv1.mkv" % name, path, BITEXACT + ["--codec", "ffv1"], "out.mkv"))
        found.append(Job("matrix-%s.default" % name, path, BITEXACT, "out" + extension))
    source = cases[REQUEST_INPUT][0]
    for name, arguments, output in REQUESTS:
        if only and only not in "request-" + name:
            continue
        given = os.path.join(work, "no-such-file.mp4") if name == "missing-input" else source
        extra = BITEXACT if output.endswith(".mkv") else []
        found.append(Job("request-" + name, given, arguments + extra, output))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--old", required=True, help="the sorvane binary to compare against")
    parser.add_argument("--new", required=True, help="the sorvane binary under test")
    parser.add_argument("--work", help="a folder for the inputs (kept between runs) and the runs that differ")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", help="runs whose name holds this")
    args = parser.parse_args()
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print("SKIPPED: fence: no %s on this machine" % tool)
            return 0
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="sorvane-fence-"))
    os.makedirs(work, exist_ok=True)
    old, new = os.path.abspath(args.old), os.path.abspath(args.new)
    todo = jobs(work, args.only)
    differ, succeeded = 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for job, status, problems in pool.map(lambda j: check(j, old, new, work), todo):
            succeeded += status == 0
            if problems:
                differ += 1
                print("DIFFERS   %s (%s)" % (job.name, " ".join(job.arguments + [job.output])))
                for p in problems:
                    print("            " + p.replace("\n", "\n            "))
    # The runs that succeed say how much of the command the fence reaches.
    print("%d runs (%d succeed): %d the same, %d differ (kept in %s)" %
          (len(todo), succeeded, len(todo) - differ, differ, os.path.join(work, "runs")))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs FFmpeg's command and sorvane (every strength 0) on one small file per case of
cases.txt, into the same kind of output, and compares what ffprobe says of the two outputs
(and, with a lossless codec, their frames). The inputs and FFmpeg's results are kept in --cache
between runs.

A case marked "xfail" must fail, for the reason given; one that passes is reported as a
failure too, so that the marks follow the code. Exit status 0 when every case is as marked.

usage: differential.py --sorvane PATH [--table cases.txt] [--cache DIR] [--only NAME...] [--jobs N] [--keep DIR]
"""
import argparse
import array
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RESULT_FORM = 1  # of FFmpeg's results kept in the cache: changed with what probe() says
INPUT_FORM = 1  # of the inputs kept in the cache: changed with what make_input() does
ZERO = ["--luma-low", "0", "--luma-high", "0", "--chroma-low", "0", "--chroma-high", "0"]
LOSSLESS = {"ffv1", "utvideo", "rawvideo", "png", "huffyuv", "ffvhuff"}
# Tags that say which program or when, not what the file holds.
VOLATILE_TAG = re.compile(r"^(encoder|ENCODER|DURATION.*|_STATISTICS.*|NUMBER_OF_.*|BPS.*|creation_time|"
                          r".*_umid)$")
# Shorthands of the table.
SHORT = {
    "{V}": "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4",
    "{V10}": "-f lavfi -i testsrc2=s=64x48:r=25:d=0.4,format=yuv422p10le",
    "{A}": "-f lavfi -i sine=f=440:r=48000:d=0.4",
    "{ALONG}": "-f lavfi -i sine=f=440:r=48000:d=1.2",
}


class Case:
    def __init__(self, line, number):
        fields = [f.strip() for f in line.split("|")]
        if len(fields) != 8:
            raise SystemExit("cases.txt:%d: 8 fields separated by | expected, got %d" % (number, len(fields)))
        self.name, self.input, self.make, self.then, self.out, codec, options, expect = fields
        self.codec = None if codec == "-" else codec
        self.ff_in, self.ff_out, self.sv_options, self.pipe, self.convert = [], [], [], False, False
        if options != "-":
            for word in shlex.split(options):
                # ff: before FFmpeg's -i, ffo: after it, sv: sorvane's; pipe: both read the input from a pipe;
                # else FFmpeg copies the other streams, as sorvane does where the format allows.
                if word == "pipe":
                    self.pipe = True
                elif word == "convert":  # FFmpeg converts the other streams as it chooses
                    self.convert = True
                elif word.startswith("ff:"):
                    self.ff_in.append(word[3:])
                elif word.startswith("ffo:"):
                    self.ff_out.append(word[4:])
                elif word.startswith("sv:"):
                    self.sv_options.append(word[3:])
                else:
                    raise SystemExit("cases.txt:%d: option %r needs ff:, ffo: or sv:" % (number, word))
        self.xfail = None
        if expect.startswith("xfail"):
            self.xfail = expect[len("xfail"):].strip(" :") or "no reason given"
        elif expect != "pass":
            raise SystemExit("cases.txt:%d: expectation must be pass or xfail: REASON" % number)


def read_table(path):
    cases = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.rstrip("\n")
            if line.strip() and not line.lstrip().startswith("#"):
                cases.append(Case(line, number))
    return cases


def run(args, stdin=None, timeout=120):
    feed = open(stdin, "rb") if stdin else subprocess.DEVNULL
    try:
        p = subprocess.run(args, stdin=feed, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    finally:
        if stdin:
            feed.close()
    return p.returncode, p.stdout, p.stderr.decode(errors="replace")


def ffmpeg(args, timeout=120):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args, timeout=timeout)


def stamp(*parts):
    """A short name for what made a file of a cache."""
    return hashlib.sha1(json.dumps(parts).encode()).hexdigest()[:16]


def write_fixtures(folder):
    with open(os.path.join(folder, "sub.srt"), "w") as f:
        f.write("1\n00:00:00,000 --> 00:00:00,200\nOne\n\n2\n00:00:00,200 --> 00:00:00,400\nTwo\n")
    with open(os.path.join(folder, "meta.txt"), "w") as f:
        f.write(";FFMETADATA1\ntitle=Clip\nartist=Someone\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=200\ntitle=First\n"
                "[CHAPTER]\nTIMEBASE=1/1000\nSTART=200\nEND=400\ntitle=Second\n")
    with open(os.path.join(folder, "font.ttf"), "wb") as f:
        f.write(b"\x00\x01\x00\x00" + bytes(range(60)))
    with open(os.path.join(folder, "sub.sup"), "wb") as f:
        # Nothing at 0 (so that the file starts at 0), an 8x2 box from 0.1 s, cleared at 0.3 s.
        f.write(pgs_display_set(0, 0, False) + pgs_display_set(0.1, 1, True) + pgs_display_set(0.3, 2, False))


def pgs_segment(kind, seconds, data):
    return b"PG" + struct.pack(">IIBH", round(seconds * 90000), 0, kind, len(data)) + data


def pgs_display_set(seconds, number, shown):
    """Blu-ray bitmap subtitles (PGS) for a 64x48 picture, which FFmpeg turns into DVB or DVD ones."""
    box = struct.pack(">HBBHH", 0, 0, 0, 8, 20) if shown else b""  # object 0 in window 0 at (8, 20)
    data = pgs_segment(0x16, seconds, struct.pack(">HHBHBBBB", 64, 48, 0x10, number, 0x80 if shown else 0,
                                                  0, 0, len(box) // 8) + box)
    data += pgs_segment(0x17, seconds, struct.pack(">BBHHHH", 1, 0, 8, 20, 8, 2))
    if shown:
        data += pgs_segment(0x14, seconds, bytes([0, 0, 1, 235, 128, 128, 255]))  # colour 1: opaque white
        lines = bytes([0, 0x88, 1, 0, 0]) * 2  # two lines of 8 pixels of colour 1
        data += pgs_segment(0x15, seconds, struct.pack(">HBB", 0, 0, 0xC0) + (len(lines) + 4).to_bytes(3, "big") +
                            struct.pack(">HH", 8, 2) + lines)
    return data + pgs_segment(0x80, seconds, b"")


def expand(text, folder):
    for key, value in SHORT.items():
        text = text.replace(key, value)
    for name in ("sub.srt", "sub.sup", "meta.txt", "font.ttf"):
        text = text.replace("{%s}" % name, os.path.join(folder, name))
    return shlex.split(text)


def make_input(case, folder):
    """The case's input file, made with FFmpeg and then changed as its 'then' field says."""
    path = os.path.join(folder, case.input)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    status, _, err = ffmpeg(expand(case.make, HERE_DATA[0]) + [path])
    if status != 0:
        raise RuntimeError("cannot make the input: " + err.strip()[-300:])
    for step in ([] if case.then == "-" else case.then.split(";")):
        kind, _, arg = step.strip().partition(":")
        if kind == "cut":  # cut with FFmpeg at a time, without re-encoding: an edit list
            cut = path + ".cut" + os.path.splitext(path)[1]
            status, _, err = ffmpeg(["-ss", arg, "-i", path, "-c", "copy", "-map", "0", cut])
            if status != 0:
                raise RuntimeError("cannot cut the input: " + err.strip()[-300:])
            os.replace(cut, path)
        elif kind == "truncate":  # keep this fraction of the bytes
            size = os.path.getsize(path)
            os.truncate(path, int(size * float(arg)))
        elif kind == "garbage":  # bytes of noise after the end
            with open(path, "ab") as f:
                f.write(bytes((i * 151 + 7) & 255 for i in range(int(arg))))
        elif kind == "damage":  # FRACTION,BYTES: noise over a region in the middle
            where, length = arg.split(",")
            with open(path, "r+b") as f:
                f.seek(int(os.path.getsize(path) * float(where)))
                f.write(bytes((i * 73 + 11) & 255 for i in range(int(length))))
        elif kind == "append":  # a second clip made with these arguments, byte after byte
            extra = path + ".more" + os.path.splitext(path)[1]
            status, _, err = ffmpeg(expand(arg, HERE_DATA[0]) + [extra])
            if status != 0:
                raise RuntimeError("cannot make the appended clip: " + err.strip()[-300:])
            with open(path, "ab") as f, open(extra, "rb") as more:
                f.write(more.read())
        else:
            raise RuntimeError("unknown step " + step)
    return path


HERE_DATA = [None]  # the folder of the shared fixture files


def probe(path):
    """What ffprobe says of a file, read once: its format, streams and chapters, the frames of its
    first video stream and the times of its subtitle packets. None when it cannot be read."""
    status, out, err = run(["ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams",
                            "-show_chapters", "-show_packets", "-show_frames", "-show_entries",
                            "format:stream:chapter:frame=stream_index,best_effort_timestamp_time,pkt_duration_time:"
                            "packet=stream_index,pts_time", path])
    if status != 0:
        return None
    info = json.loads(out)
    # Asked for both, ffprobe lists packets and frames together, in the order it read them.
    both = info.pop("packets_and_frames", [])
    streams = info.get("streams", [])
    video = next((s["index"] for s in streams if s.get("codec_type") == "video"), None)
    subtitles = {s["index"] for s in streams if s.get("codec_type") == "subtitle"}
    info["frames"] = [f for f in both if f.get("type") == "frame" and f.get("stream_index") == video]
    info["subtitles"] = [seconds(p.get("pts_time")) for p in both
                         if p.get("type") == "packet" and p.get("stream_index") in subtitles]
    return info


def pixel_family(name):
    """(kind, chroma, alpha, depth) of an FFmpeg pixel format name."""
    if not name:
        return None
    depth = re.search(r"(\d+)(le|be)?$", name)
    bits = int(depth.group(1)) if depth and not re.search(r"(420|422|444|411|410|440)p?$", name) else 8
    if name.startswith(("gray", "ya")):
        return ("gray", "-", name.startswith("ya"), bits if name.startswith("gray") else bits)
    if name.startswith(("gbr", "rgb", "bgr", "argb", "abgr", "0rgb", "0bgr", "x2rgb", "x2bgr")):
        alpha = "a" in name.replace("gbr", "").replace("rgb", "").replace("bgr", "")[:2] or name.startswith(("argb", "abgr"))
        return ("rgb", "-", alpha, 10 if "x2" in name else bits)
    chroma = re.search(r"(420|422|444|411|410|440)", name)
    if name == "nv12" or name == "p010le":
        return ("yuv", "420", False, 10 if name == "p010le" else 8)
    return ("yuv", chroma.group(1) if chroma else "?", name.startswith("yuva"), bits)


def seconds(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


def stream_view(s):
    tags = {k: v for k, v in s.get("tags", {}).items() if not VOLATILE_TAG.match(k)}
    view = {"type": s.get("codec_type"), "codec": s.get("codec_name"), "tags": tags}
    if s.get("codec_type") == "attachment":
        view["file"] = (s.get("tags", {}).get("filename"), s.get("tags", {}).get("mimetype"))
    return view


def rotation(s):
    for side in s.get("side_data_list", []):
        if "rotation" in side:
            return side["rotation"]
    return 0


def compare(ff, sv, case):
    """The differences between FFmpeg's output and sorvane's, as lines."""
    problems = []

    def differ(what, a, b):
        if a != b:
            problems.append("%s: ffmpeg %r, sorvane %r" % (what, a, b))

    def close(what, a, b, tolerance):
        a, b = seconds(a), seconds(b)
        if (a is None) != (b is None) or (a is not None and abs(a - b) > tolerance):
            problems.append("%s: ffmpeg %s, sorvane %s" % (what, a, b))

    fs, ss = ff["streams"], sv["streams"]
    key = lambda s: (s["type"], s["codec"] or "")
    differ("streams", sorted((stream_view(s) for s in fs), key=key), sorted((stream_view(s) for s in ss), key=key))
    fv = next((s for s in fs if s.get("codec_type") == "video"), None)
    sv_v = next((s for s in ss if s.get("codec_type") == "video"), None)
    if not fv or not sv_v:
        problems.append("no video stream in one output")
        return problems
    step = 1.0 / 25
    rate = fv.get("avg_frame_rate", "0/0").split("/")
    if len(rate) == 2 and float(rate[1] or 0) > 0 and float(rate[0]) > 0:
        step = float(rate[1]) / float(rate[0])
    close("start", ff["format"].get("start_time"), sv["format"].get("start_time"), 0.002)
    close("duration", ff["format"].get("duration"), sv["format"].get("duration"), step * 1.01)
    # FFmpeg's command puts the video's times on a grid of its frame rate, sorvane keeps them
    # as the input has them: the video may differ by under half a frame.
    grid = step / 2 + 0.001
    for s_ff in fs:
        twin = next((s for s in ss if key(stream_view(s)) == key(stream_view(s_ff))), None)
        if twin is not None:
            close(s_ff["codec_type"] + " start", s_ff.get("start_time"), twin.get("start_time"),
                  grid if s_ff["codec_type"] == "video" else 0.002)
    differ("frames", len(ff["frames"]), len(sv["frames"]))
    if len(ff["frames"]) == len(sv["frames"]):
        for n, (a, b) in enumerate(zip(ff["frames"], sv["frames"])):
            ta, tb = seconds(a.get("best_effort_timestamp_time")), seconds(b.get("best_effort_timestamp_time"))
            if (ta is None) != (tb is None) or (ta is not None and abs(ta - tb) > grid):
                problems.append("frame %d at: ffmpeg %s, sorvane %s" % (n, ta, tb))
                break
    differ("subtitle packets", len(ff["subtitles"]), len(sv["subtitles"]))
    for n, (a, b) in enumerate(zip(ff["subtitles"], sv["subtitles"])):
        if (a is None) != (b is None) or (a is not None and abs(a - b) > 0.002):
            problems.append("subtitle packet %d at: ffmpeg %s, sorvane %s" % (n, a, b))
            break
    differ("pixel format family", pixel_family(fv.get("pix_fmt")), pixel_family(sv_v.get("pix_fmt")))
    differ("size", (fv.get("width"), fv.get("height")), (sv_v.get("width"), sv_v.get("height")))
    # An unstated range is read as limited: saying so is no difference.
    limited = lambda s: "tv" if s.get("color_range") in (None, "unknown") and pixel_family(s.get("pix_fmt"))[0] == "yuv" \
        and not s.get("pix_fmt", "").startswith("yuvj") else s.get("color_range")
    differ("color_range", limited(fv), limited(sv_v))
    for tag in ("color_space", "color_transfer", "color_primaries", "field_order"):
        differ(tag, fv.get(tag), sv_v.get(tag))
    differ("rotation", rotation(fv), rotation(sv_v))
    differ("video dispositions", fv.get("disposition"), sv_v.get("disposition"))
    chapters = lambda info: [(round(float(c["start_time"]), 3), round(float(c["end_time"]), 3),
                              c.get("tags", {}).get("title")) for c in info.get("chapters", [])]
    differ("chapters", chapters(ff), chapters(sv))
    tags = lambda info: {k: v for k, v in info["format"].get("tags", {}).items() if not VOLATILE_TAG.match(k)}
    differ("tags", tags(ff), tags(sv))
    return problems


def raw_frames(path, pix_fmt):
    status, out, err = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo",
                            "-pix_fmt", pix_fmt, "-"])
    return out if status == 0 else None


def compare_samples(ff_out, sv_out, ff_info):
    """Frames of a lossless output: exact for 8-bit limited-range YUV, else within half a step."""
    v = next(s for s in ff_info["streams"] if s.get("codec_type") == "video")
    pix_fmt = v["pix_fmt"]
    family = pixel_family(pix_fmt)
    a, b = raw_frames(ff_out, pix_fmt), raw_frames(sv_out, pix_fmt)
    if a is None or b is None:
        return ["cannot decode an output as " + pix_fmt]
    if len(a) != len(b):
        return ["decoded sizes differ: %d and %d bytes" % (len(a), len(b))]
    exact = family[0] == "yuv" and family[3] == 8 and v.get("color_range") != "pc" and not family[2]
    depth = family[3]
    tolerance = 0 if exact else max(1, round((1 << depth) * 4 / 4096))
    if depth > 8:
        a, b = array.array("H", a), array.array("H", b)
    worst = max((abs(x - y) for x, y in zip(a, b)), default=0)
    if worst > tolerance:
        return ["samples differ by up to %d (allowed %d, as %s)" % (worst, tolerance, pix_fmt)]
    return []


def made_once(folder, make):
    """FOLDER, made by MAKE(part) in a folder beside it and moved into place whole, unless an
    earlier run or another thread made it first."""
    if not os.path.isdir(folder):
        part = tempfile.mkdtemp(dir=os.path.dirname(folder), prefix=os.path.basename(folder) + ".part-")
        try:
            make(part)
            os.rename(part, folder)
        except OSError:
            if not os.path.isdir(folder):
                raise
        finally:
            shutil.rmtree(part, ignore_errors=True)
    return folder


def cached_input(case, cache, version):
    """The case's input, made by FFmpeg once and kept in the cache: the folder's name and the path."""
    name = "input-" + stamp(version, INPUT_FORM, SHORT, case.input, case.make, case.then)
    folder = made_once(os.path.join(cache, name), lambda part: make_input(case, part))
    return name, os.path.join(folder, case.input)


def ffmpeg_result(case, input_name, source, cache, version):
    """FFmpeg's command on the case: its status, error, what probe() says of its output and the
    output's path, from the cache when it has them."""
    folder = os.path.join(cache, "ffmpeg-" + stamp(version, RESULT_FORM, input_name, case.out, case.codec, case.ff_in,
                                                   case.ff_out, case.convert, case.pipe))

    def make(part):
        codec = ["-c:v", case.codec] if case.codec else []
        out = os.path.join(part, "ffmpeg." + case.out)
        status, _, err = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + case.ff_in +
                             ["-i", "-" if case.pipe else source] + case.ff_out + codec +
                             ([] if case.convert else ["-c:a", "copy", "-c:s", "copy"]) + [out],
                             stdin=source if case.pipe else None)
        if status < 0:  # stopped by a signal: not FFmpeg's answer to the case
            raise RuntimeError("FFmpeg's command was stopped by signal %d" % -status)
        with open(os.path.join(part, "result.json"), "w") as f:
            json.dump({"status": status, "error": err.strip()[-300:], "info": probe(out) if status == 0 else None}, f)

    made_once(folder, make)
    with open(os.path.join(folder, "result.json")) as f:
        result = json.load(f)
    result["output"] = os.path.join(folder, "ffmpeg." + case.out)
    return result


def run_case(case, sorvane, cache, work, version):
    try:
        input_name, source = cached_input(case, cache, version)
        ff = ffmpeg_result(case, input_name, source, cache, version)
    except RuntimeError as e:
        return case, ["setup: " + str(e)]
    folder = os.path.join(work, case.name)
    os.makedirs(folder, exist_ok=True)
    sv_out = os.path.join(folder, "sorvane." + case.out)
    if os.path.exists(sv_out):
        os.remove(sv_out)
    sv_args = [sorvane, "--quiet"] + ZERO + case.sv_options + (["--codec", case.codec] if case.codec else [])
    sv_status, _, sv_err = run(sv_args + ["-" if case.pipe else source, sv_out], stdin=source if case.pipe else None,
                               timeout=180)
    problems = []
    if (ff["status"] == 0) != (sv_status == 0):
        problems.append("exit status: ffmpeg %d, sorvane %d: %s" % (ff["status"], sv_status,
                                                                   (sv_err.strip() if sv_status else ff["error"])[-300:]))
        return case, problems
    if ff["status"] != 0:
        return case, []  # both refuse
    sv = probe(sv_out)
    if ff["info"] is None or sv is None:
        return case, ["an output cannot be read: %s" % ("ffmpeg's" if ff["info"] is None else "sorvane's")]
    problems += compare(ff["info"], sv, case)
    if case.codec in LOSSLESS and not problems:
        problems += compare_samples(ff["output"], sv_out, ff["info"])
    return case, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sorvane", required=True)
    parser.add_argument("--table", default=os.path.join(HERE, "cases.txt"))
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--cache", help="a folder for the generated inputs and FFmpeg's results")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--keep", help="a folder to leave the files in (and the cache, without --cache)")
    args = parser.parse_args()
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print("SKIPPED: differential test: no %s on this machine" % tool)
            return 0
    cases = read_table(args.table)
    if args.only:
        cases = [c for c in cases if c.name in args.only]
    version = run(["ffmpeg", "-version"])[1].decode(errors="replace").splitlines()[0]
    cache = os.path.abspath(args.cache or (os.path.join(args.keep, "cache") if args.keep else
                                           tempfile.mkdtemp(prefix="sorvane-differential-cache-")))
    os.makedirs(cache, exist_ok=True)
    HERE_DATA[0] = cache
    write_fixtures(cache)
    fixtures = hashlib.sha1()
    for name in sorted(os.listdir(cache)):
        if os.path.isfile(os.path.join(cache, name)):
            with open(os.path.join(cache, name), "rb") as f:
                fixtures.update(name.encode() + b"\0" + f.read())
    version = [version, fixtures.hexdigest()]  # the inputs made from the fixtures change with them
    work = args.keep or tempfile.mkdtemp(prefix="sorvane-differential-")
    os.makedirs(work, exist_ok=True)
    sorvane = os.path.abspath(args.sorvane)
    unexpected = 0
    counts = {"pass": 0, "xfail": 0}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for case, problems in pool.map(lambda c: run_case(c, sorvane, cache, work, version), cases):
            if case.xfail is None and not problems:
                counts["pass"] += 1
                print("ok        %s" % case.name)
            elif case.xfail is not None and problems:
                counts["xfail"] += 1
                print("xfail     %s (%s): %s" % (case.name, case.xfail, problems[0]))
            elif case.xfail is not None:
                unexpected += 1
                print("XPASS     %s: marked to fail (%s) but matches FFmpeg: remove the mark" % (case.name, case.xfail))
            else:
                unexpected += 1
                print("FAIL      %s" % case.name)
                for p in problems:
                    print("            " + p)
    print("%d cases: %d as FFmpeg, %d expected to differ, %d unexpected" % (len(cases), counts["pass"],
                                                                           counts["xfail"], unexpected))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    if not args.cache and not args.keep:
        shutil.rmtree(cache, ignore_errors=True)
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())

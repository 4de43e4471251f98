#!/usr/bin/env python3
"""FFmpeg's command and sorvane (every strength 0) along the axes the stream matrix does not vary,
each a generated table: copies from every container into every container; channel counts into
every audio encoder a container may need; frame rates into every container's video encoder; side
data into the containers that store it; damage in every container; pictures from inputs with
every other kind of stream; parts and times on clips with gaps, jitter and rate changes; and the
comparison picture for each matrix, range and pixel shape.

A case in MARKED must differ from FFmpeg's command, for the reason given; one that matches is a
failure too, so that the marks follow the code. A case in UNSTEADY is reported either way.
Inputs and FFmpeg's results are kept in --cache.

usage: axes.py --sorvane PATH [--cache DIR] [--jobs N] [--only SUBSTRING] [--every N] [--keep]
"""
import argparse
import concurrent.futures
import fnmatch
import glob
import json
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # the source folder stays as checked out
sys.path.insert(0, HERE)
from matrix import OUTPUTS, stamp  # noqa: E402

RESULT_FORM = 4  # of FFmpeg's results kept in the cache: changed with what summary() says
ZERO = ["--luma-low", "0", "--luma-high", "0", "--chroma-low", "0", "--chroma-high", "0"]

# Cases that still differ from FFmpeg's command (names, or patterns as fnmatch takes them, apart by
# spaces), each with its reason: WHO (reading or writing, the side of the command to mend): why.
MARKED = {
    "copy/ts-ac3/mov": "writing: on purpose: MOV's own tag for AC-3 (ac-3), where FFmpeg's command carries TS's "
                       "registration tag (AC-3) into the sample entry",
    "part/*/joined":
        "writing: as FFmpeg's command's own parts: a part in times that starts between two steps of the rate "
        "(1.5 s) puts its frames on steps from its start, so joined they lie off the whole run's by part of a "
        "step (FFmpeg's -ss/-to parts joined: 20 ms, and a frame fewer on the jitter clip)",
}

# Cases whose result changes from run to run, which no mark can follow: each is reported, either way.
UNSTEADY = {
    name: "reading: once about one run in eight, the frame the decoder conceals gave no warning, or --strict "
          "passed; not seen since the container's lost element is told wherever it is read (32 runs)"
    for name in ("damage/mkv/random", "damage/mkv/zeros")
}


def run(args, timeout=120):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def ffmpeg(args, timeout=120):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args, timeout)


def sorvane_run(sorvane, args, timeout=180):
    return run([sorvane, "--quiet"] + ZERO + args, timeout)


def last_line(text):
    lines = text.strip().splitlines()
    return lines[-1][-200:] if lines else ""


class Context:
    def __init__(self, sorvane, cache, work, version):
        self.sorvane, self.cache, self.work, self.version = sorvane, cache, work, version
        self.locks, self.guard = {}, threading.Lock()

    def lock(self, path):
        """One thread makes a file of the cache; the others wait for it."""
        with self.guard:
            return self.locks.setdefault(path, threading.Lock())

    def source(self, name, make, extension, then=None):
        """An input made by FFmpeg with these arguments (then changed by THEN(path), a function
        named in the stamp), kept in the cache."""
        path = os.path.join(self.cache, "%s-%s.%s" % (name, stamp(self.version, make, then and then.__name__),
                                                      extension))
        with self.lock(path):
            if not os.path.exists(path):
                self.make_source(path, make, extension, then)
        return path

    @staticmethod
    def make_source(path, make, extension, then):
        part = "%s.%d.part.%s" % (path, os.getpid(), extension)
        status, _, err = ffmpeg(make + [part])
        if status:
            raise RuntimeError("cannot make %s: %s" % (os.path.basename(path), last_line(err)))
        if then:
            then(part)
        os.replace(part, path)

    def ffmpeg_result(self, args, extension, look=None):
        """FFmpeg's command with ARGS into a new file of EXTENSION: its status, last error line and
        summary (or LOOK(path)), from the cache when it has them."""
        key = os.path.join(self.cache, "ffmpeg-%s.json" % stamp(self.version, args, extension, RESULT_FORM,
                                                                look and look.__name__))
        with self.lock(key):
            return self.ffmpeg_run(key, args, extension, look)

    def ffmpeg_run(self, key, args, extension, look):
        if os.path.exists(key):
            with open(key) as f:
                return json.load(f)
        folder = tempfile.mkdtemp(dir=self.work)
        target = os.path.join(folder, "out." + extension)
        status, _, err = ffmpeg(args + [target])
        result = {"status": status, "error": err.strip(), "summary": None}
        if status == 0:
            result["summary"] = (look or summary)(target)
            if result["summary"] is None:  # FFmpeg's command says nothing of a trailer it failed to write
                result.update(status=-1, error=result["error"] + "\nits output cannot be read")
        shutil.rmtree(folder, ignore_errors=True)
        part = "%s.%d.part" % (key, os.getpid())
        with open(part, "w") as f:
            json.dump(result, f)
        os.replace(part, key)
        return result

    def folder(self, name):
        path = os.path.join(self.work, name.replace("/", "_"))
        os.makedirs(path, exist_ok=True)
        return path


def fraction(text):
    try:
        a, b = (text or "0/0").split("/")
        return float(a) / float(b) if float(b) else 0.0
    except ValueError:
        return 0.0


def summary(path):
    """What ffprobe says of a file: per stream its kind, codec, tag, rates, channels, size, side
    data; the video frames' times; per audio stream its packets, whether their times increase and
    where its sound ends; and what decoding every stream logs."""
    status, out, err = run(["ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams",
                            "-show_packets", "-show_frames", path])
    if status:
        return None
    info = json.loads(out)
    both = info.get("packets_and_frames", [])
    result = {"streams": [], "errors": err.strip(), "duration": float(info["format"].get("duration", 0) or 0)}
    for s in info.get("streams", []):
        kind, index = s.get("codec_type"), s["index"]
        view = {"kind": kind, "codec": s.get("codec_name"), "tag": s.get("codec_tag_string"),
                "side data": sorted(d.get("side_data_type", "?") for d in s.get("side_data_list", [])),
                "disposition": s.get("disposition", {}).get("attached_pic", 0)}
        packets = [p for p in both if p.get("type") == "packet" and p.get("stream_index") == index]
        frames = [f for f in both if f.get("type") == "frame" and f.get("stream_index") == index]
        if kind == "audio":
            rate = float(s.get("sample_rate") or 0)
            times = [float(p["dts_time"]) for p in packets if "dts_time" in p]
            ends = [float(f.get("pts_time", f.get("pkt_dts_time"))) + int(f.get("nb_samples", 0)) / rate
                    for f in frames if rate and ("pts_time" in f or "pkt_dts_time" in f)]
            starts = [float(f.get("pts_time", f.get("pkt_dts_time"))) for f in frames
                      if "pts_time" in f or "pkt_dts_time" in f]
            view.update({"channels": s.get("channels"), "layout": s.get("channel_layout"),
                         "sample rate": s.get("sample_rate"), "packets": len(packets),
                         "ordered": all(a < b for a, b in zip(times, times[1:])),
                         "length": max(ends, default=0.0) - min(starts, default=0.0)})
        elif kind == "video":
            view.update({"size": (s.get("width"), s.get("height")), "sar": s.get("sample_aspect_ratio", "1:1"),
                         "rate": s.get("r_frame_rate"), "average rate": s.get("avg_frame_rate"),
                         "times": [round(float(f["best_effort_timestamp_time"]), 4) for f in frames
                                   if "best_effort_timestamp_time" in f],
                         # MPEG-PS gives a frame no time where its packet began before it.
                         "frames": len(frames),
                         "frame side data": sorted({d.get("side_data_type", "?") for f in frames[:1]
                                                    for d in f.get("side_data_list", [])}),
                         # Lists, not tuples: FFmpeg's summary comes back from the cache's JSON as lists.
                         "mastering": [[d.get("max_luminance"), d.get("min_luminance"), d.get("max_content"),
                                        d.get("max_average")] for d in s.get("side_data_list", [])
                                       if "luminance" in str(d) or "max_content" in d]})
        result["streams"].append(view)
    return result


def streams_of(info, kind):
    return [s for s in (info or {}).get("streams", []) if s["kind"] == kind]


def playable(info):
    """How an output of ours fails to play back: lines."""
    if info is None:
        return ["the output cannot be read"]
    problems = []
    for s in info["streams"]:
        if s["kind"] == "audio" and not s["ordered"]:
            problems.append("the audio (%s) repeats or reverses timestamps" % s["codec"])
        if s["kind"] == "video" and any(a >= b for a, b in zip(s["times"], s["times"][1:])):
            problems.append("the video's frame times repeat or go back")
    if info["errors"]:
        problems.append("decoding logs: " + info["errors"].splitlines()[0][:160])
    return problems


def failed_cleanly(status, err, folder, name):
    """A failed run of ours ends with one line of its own and leaves no file."""
    problems = []
    last = last_line(err)
    if not last.startswith("sorvane: ") or last.startswith("sorvane: warning"):
        problems.append("fails without a clear last line: %r" % err[-200:])
    left = [f for f in os.listdir(folder) if f.startswith(name)]
    if left:
        problems.append("left %s behind" % ", ".join(sorted(left)[:3]))
    return problems


def run_beside_ffmpeg(ctx, source, out, label, look=None):
    """FFmpeg's command and sorvane from SOURCE into the same kind of output: FFmpeg's result,
    sorvane's file, and where either fails what that shows (else None)."""
    own = ctx.ffmpeg_result(["-i", source], out, look)
    folder = ctx.folder("%s-%s" % (label, out.replace("%", "")))
    target = os.path.join(folder, "out." + out)
    status, _, err = sorvane_run(ctx.sorvane, [source, target])
    if status or own["status"]:
        return own, target, exits_differ(own, status, err, folder)
    return own, target, None


def exits_differ(own, status, err, folder):
    """Where FFmpeg's command or sorvane fails: both fail, and sorvane cleanly, or the difference."""
    if own["status"] == 0:
        return ["FFmpeg's command succeeds, sorvane fails: " + last_line(err)]
    if status == 0:
        return ["FFmpeg's command fails (%s), sorvane succeeds" % last_line(own["error"])]
    return failed_cleanly(status, err, folder, "out.")


# Copies: every container FFmpeg writes, with its own codecs (and AC-3 or AAC where a container
# commonly holds them), into every container.
CONTAINER_AUDIO = {"mxf": ["-ar", "48000"], "3gp": ["-c:a", "aac"]}
MORE_AUDIO = {"avi": ["ac3", "aac"], "ts": ["ac3", "aac"], "mpg": ["ac3"], "mov": ["ac3"], "mp4": ["ac3"],
              "flv": ["aac"], "mkv": ["ac3"], "nut": ["aac"]}


def copy_sources():
    made = {}
    for container in OUTPUTS:
        clip = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=1", "-f", "lavfi", "-i", "sine=f=440:r=44100:d=1",
                "-ac", "2"]
        made["%s-own" % container] = (container, clip + CONTAINER_AUDIO.get(container, []))
        for codec in MORE_AUDIO.get(container, []):
            made["%s-%s" % (container, codec)] = (container, clip + ["-c:a", codec])
    return made


def copies(ctx):
    cases = []
    for name, (container, make) in copy_sources().items():
        for out in OUTPUTS:
            cases.append(("copy/%s/%s" % (name, out),
                          lambda n=name, c=container, m=make, o=out: check_copy(ctx, n, c, m, o)))
    return cases


def check_copy(ctx, name, container, make, out):
    source = ctx.source("copy-" + name, make, container)
    given = summary_cached(ctx, source)
    # FFmpeg's command as it is only where it cannot copy the audio (then sorvane converts too).
    copied = ctx.ffmpeg_result(["-i", source, "-c:a", "copy"], out)
    own = ctx.ffmpeg_result(["-i", source], out) if copied["status"] else copied
    folder = ctx.folder("copy-%s-%s" % (name, out))
    target = os.path.join(folder, "out." + out)
    status, _, err = sorvane_run(ctx.sorvane, [source, target])
    if status:
        if own["status"] == 0 or copied["status"] == 0:
            return ["FFmpeg's command succeeds, sorvane fails: " + last_line(err)]
        return failed_cleanly(status, err, folder, "out.")
    got = summary(target)
    problems = playable(got)
    if got is None:
        return problems
    audio_in = streams_of(given, "audio")[0]
    ours = streams_of(got, "audio")
    if not ours:
        return problems + ["no audio"]
    mine = ours[0]
    if abs(mine["length"] - audio_in["length"]) > 0.1:
        problems.append("the audio lasts %.3f s, the input's %.3f s" % (mine["length"], audio_in["length"]))
    if mine["codec"] == audio_in["codec"] and copied["status"] == 0:
        theirs = streams_of(copied["summary"], "audio")[0]
        for field in ("tag", "channels", "layout", "sample rate", "packets"):
            if mine[field] != theirs[field]:
                problems.append("copied audio's %s: ffmpeg -c:a copy %r, sorvane %r" %
                                (field, theirs[field], mine[field]))
    video, theirs = streams_of(got, "video"), streams_of(own["summary"], "video")
    if video and theirs and (video[0]["codec"], video[0]["tag"]) != (theirs[0]["codec"], theirs[0]["tag"]):
        problems.append("video: ffmpeg %s/%s, sorvane %s/%s" % (theirs[0]["codec"], theirs[0]["tag"],
                                                               video[0]["codec"], video[0]["tag"]))
    return problems


SUMMARIES = {}


def summary_cached(ctx, path):
    if path not in SUMMARIES:
        SUMMARIES[path] = summary(path)
    return SUMMARIES[path]


# Channel counts, in an input whose audio (TTA) only Matroska and NUT hold, so that every other
# container needs its own encoder.
LAYOUTS = ["mono", "stereo", "4.0", "5.1", "7.1"]


def channels(ctx):
    cases = []
    for layout in LAYOUTS:
        make = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=0.5", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.5",
                "-af", "aformat=channel_layouts=" + layout, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "tta"]
        for out in OUTPUTS:
            if out not in ("mkv", "nut"):
                cases.append(("channels/%s/%s" % (layout, out),
                              lambda m=make, o=out, l=layout: check_channels(ctx, l, m, o)))
    return cases


def check_channels(ctx, layout, make, out):
    source = ctx.source("channels-" + layout.replace(".", "_"), make, "mkv")
    own, target, failed = run_beside_ffmpeg(ctx, source, out, "channels-" + layout)
    if failed is not None:
        return failed
    got = summary(target)
    problems = playable(got)
    theirs, ours = streams_of(own["summary"], "audio"), streams_of(got, "audio")
    if theirs and ours:
        for field in ("codec", "channels", "layout", "sample rate"):
            if theirs[0][field] != ours[0][field]:
                problems.append("audio %s: ffmpeg %r, sorvane %r" % (field, theirs[0][field], ours[0][field]))
    elif theirs or ours:
        problems.append("audio in %s's output only" % ("FFmpeg" if theirs else "sorvane"))
    return problems


# Frame rates: integer, NTSC, a camera's (29.97 as 1000000/33367), old AVIs' (2997/125, 15), high,
# and ones that vary (frames 1/50 s to 1/12.5 s apart; 25 fps then 50; 25 fps with a second's gap);
# each in the container such footage comes in.
RATES = {
    "25": ("mp4", "25"), "30": ("mp4", "30"), "ntsc-24": ("mp4", "24000/1001"), "ntsc-30": ("mp4", "30000/1001"),
    "ntsc-60": ("mp4", "60000/1001"), "camera-29_97": ("mp4", "1000000/33367"), "avi-23_976": ("avi", "2997/125"),
    "avi-15": ("avi", "15"), "high-120": ("mp4", "120"), "high-240": ("mp4", "240"), "variable": ("mp4", None),
    "changing": ("mp4", None), "gap": ("mp4", None),
}
VARYING = {
    "variable": ("r=50:d=0.8", "(N+1.5*floor(N/4)+0.6*mod(N,3))/50"),
    "changing": ("r=25:d=0.8", "if(lt(N\\,10)\\,N/25\\,0.4+(N-10)/50)"),
    "gap": ("r=25:d=0.8", "if(lt(N\\,10)\\,N/25\\,N/25+1)"),
}


def rates(ctx):
    cases = []
    for name, (container, rate) in RATES.items():
        if rate:
            make = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=%s:d=0.5" % rate]
        else:
            source, times = VARYING[name]
            make = ["-f", "lavfi", "-i", "testsrc2=s=128x96:" + source, "-vf", "setpts='%s/TB'" % times,
                    "-fps_mode", "vfr", "-video_track_timescale", "1000"]
        make += ["-c:v", "mpeg4" if container == "avi" else "libx264", "-g", "12"] + (
            ["-preset", "ultrafast"] if container != "avi" else [])
        for out in OUTPUTS:
            cases.append(("rate/%s/%s" % (name, out),
                          lambda n=name, c=container, m=make, o=out: check_rate(ctx, n, c, m, o)))
    return cases


def check_rate(ctx, name, container, make, out):
    source = ctx.source("rate-" + name, make, container)
    own, target, failed = run_beside_ffmpeg(ctx, source, out, "rate-" + name)
    if failed is not None:
        return failed
    got = summary(target)
    problems = playable(got)
    theirs, ours = streams_of(own["summary"], "video")[0], streams_of(got, "video")[0]
    # The same frames on the same steps: FFmpeg's command drops, moves up or repeats frames as
    # the container needs, and so must sorvane.
    if theirs["frames"] != ours["frames"]:
        problems.append("frames: ffmpeg %d, sorvane %d" % (theirs["frames"], ours["frames"]))
    if abs(fraction(theirs["rate"]) - fraction(ours["rate"])) > 0.01:
        problems.append("rate: ffmpeg %s, sorvane %s" % (theirs["rate"], ours["rate"]))
    if len(theirs["times"]) == len(ours["times"]):
        problems += differing_times(ours["times"], theirs["times"], "ffmpeg", relative=True)
    return problems


# Side data of the stream (and the frames) that FFmpeg's command carries, in the containers that
# store it: HDR10's mastering display and light level, rotation, stereo 3D, spherical video; and a
# picture's ICC profile.
HDR10 = ("hdr10=1:hdr10-opt=1:repeat-headers=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:"
         "master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=1000,400:"
         "log-level=none")


def mkvmerge(*options):
    def then(path):
        temporary = path + ".merge.mkv"
        status, out, err = run(["mkvmerge", "-q", "-o", temporary] + list(options) + [path])
        if status >= 2:
            raise RuntimeError("mkvmerge: " + last_line(out + err))
        os.replace(temporary, path)
    then.__name__ = "mkvmerge " + " ".join(options)
    return then


def side_sources():
    hevc = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=0.4", "-pix_fmt", "yuv420p10le", "-c:v", "libx265",
            "-x265-params", HDR10, "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc"]
    avc = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=0.4", "-c:v", "libx264", "-preset", "ultrafast"]
    return {
        "hdr10": ("mkv", hevc, mkvmerge("--max-content-light", "0:1000", "--max-frame-light", "0:400",
                                        "--max-luminance", "0:1000", "--min-luminance", "0:0.005",
                                        "--chromaticity-coordinates", "0:0.68,0.32,0.265,0.69,0.15,0.06",
                                        "--white-colour-coordinates", "0:0.3127,0.329")),
        "rotation": ("mp4", avc + ["-metadata:s:v", "rotate=90"], None),
        "stereo3d": ("mkv", avc, mkvmerge("--stereo-mode", "0:side_by_side_left_first")),
        "spherical": ("mkv", avc, mkvmerge("--projection-type", "0:1")),
    }


def side_data(ctx):
    cases = []
    for name, (container, make, then) in side_sources().items():
        if then and not shutil.which("mkvmerge"):
            continue
        for out in ("mkv", "mp4", "mov", "webm"):
            for codec in (None, "libx265"):
                label = "side/%s/%s%s" % (name, out, "/libx265" if codec else "")
                cases.append((label, lambda n=name, c=container, m=make, t=then, o=out, k=codec:
                              check_side(ctx, n, c, m, t, o, k)))
    for out in ("png", "%03d.png", "apng", "mkv"):
        cases.append(("side/icc/%s" % out, lambda o=out: check_icc(ctx, o)))
    for out in ("mkv", "mp4", "mov", "ts", "m2ts", "mpg", "mxf"):
        cases.append(("side/captions/%s" % out, lambda o=out: check_captions(ctx, o)))
    return cases


def with_captions(path):
    """Raw H.264 with a CEA-608 caption pair (ATSC A53) in an SEI before each picture's slices."""
    payload = b"\xb5\x00\x31GA94\x03" + bytes([0x40 | 2, 0xff, 0xfc, 0x94, 0x20, 0xfc, 0xc1, 0xc2, 0xff])
    sei = b"\x00\x00\x00\x01\x06\x04" + bytes([len(payload)]) + payload + b"\x80"
    with open(path, "rb") as f:
        data = f.read()
    out, done = bytearray(), 0
    for start in (m.start() for m in re.finditer(b"\x00\x00\x01", data)):
        if data[start + 3] & 31 in (1, 5):  # a slice
            begin = start - 1 if start and data[start - 1] == 0 else start
            out += data[done:begin] + sei
            done = begin
    with open(path, "wb") as f:
        f.write(out + data[done:])


def check_captions(ctx, out):
    raw = ctx.source("side-captions", ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=0.4", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-bf", "0", "-f", "h264"], "h264", with_captions)
    return check_frame_side_data(ctx, ctx.source("side-captions", ["-r", "25", "-i", raw, "-c", "copy"], "mkv"),
                                 out, "side-captions")


def check_frame_side_data(ctx, source, out, label):
    """The first frame's side data in sorvane's output as in FFmpeg's."""
    own, target, failed = run_beside_ffmpeg(ctx, source, out, label, first_frame_side_data)
    if failed is not None:
        return failed
    ours = first_frame_side_data(target)
    if ours != own["summary"]:
        return ["frame side data: ffmpeg %r, sorvane %r" % (own["summary"], ours)]
    return []


def check_side(ctx, name, container, make, then, out, codec):
    source = ctx.source("side-" + name, make, container, then)
    ff_codec, sv_codec = (["-c:v", codec], ["--codec", codec]) if codec else ([], [])
    # Unturned: sorvane keeps a rotation as the display matrix, where FFmpeg turns the frames.
    own = ctx.ffmpeg_result(["-noautorotate", "-i", source] + ff_codec, out)
    folder = ctx.folder("side-%s-%s-%s" % (name, out, codec))
    target = os.path.join(folder, "out." + out)
    status, _, err = sorvane_run(ctx.sorvane, sv_codec + [source, target])
    if status or own["status"]:
        return exits_differ(own, status, err, folder)
    got = summary(target)
    problems = playable(got)
    theirs, ours = streams_of(own["summary"], "video")[0], streams_of(got, "video")[0]
    for field in ("side data", "mastering"):
        if theirs[field] != ours[field]:
            problems.append("%s: ffmpeg %r, sorvane %r" % (field, theirs[field], ours[field]))
    return problems


def icc_png(path):
    """A 16x16 PNG whose iCCP chunk holds a made-up profile (a decoder passes it on unread)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + b"".join(bytes((x * 16, y * 16, 128)) for x in range(16)) for y in range(16))
    profile = b"sorvane-test-profile" + bytes(range(200))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)) +
                chunk(b"iCCP", b"made-up\0\0" + zlib.compress(profile)) + chunk(b"IDAT", zlib.compress(rows)) +
                chunk(b"IEND", b""))


def check_icc(ctx, out):
    picture = os.path.join(ctx.cache, "icc.png")
    return check_frame_side_data(ctx, ctx.source("side-icc", ["-i", picture, "-c:v", "png", "-frames:v", "1"], "mkv"),
                                 out, "side-icc")


def first_frame_side_data(target):
    """The side data of the first frame of TARGET (a pattern's first picture)."""
    if "%" in target:
        target = target % 1
    status, out, _ = run(["ffprobe", "-v", "error", "-of", "json", "-select_streams", "v:0", "-show_frames",
                          "-read_intervals", "%+#1", target])
    frames = json.loads(out).get("frames", []) if status == 0 else []
    return sorted(d.get("side_data_type", "?") for f in frames[:1] for d in f.get("side_data_list", []))


# Damage: seeded random bytes and zeros over the middle, and the file cut near its start, middle
# and end, in every container's own codecs.
def damage_random(path):
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        f.write(random.Random(30).randbytes(3000))


def damage_zeros(path):
    with open(path, "r+b") as f:
        f.seek(os.path.getsize(path) // 2)
        f.write(bytes(3000))


def cut_at(fraction_kept):
    def then(path):
        os.truncate(path, int(os.path.getsize(path) * fraction_kept))
    then.__name__ = "cut_%g" % fraction_kept
    return then


DAMAGE = {"random": damage_random, "zeros": damage_zeros, "cut-start": cut_at(0.15), "cut-middle": cut_at(0.5),
          "cut-end": cut_at(0.9)}


def damage(ctx):
    cases = []
    for container in OUTPUTS:
        make = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=2", "-f", "lavfi", "-i", "sine=f=440:r=44100:d=2",
                "-ac", "2", "-g", "10"] + CONTAINER_AUDIO.get(container, [])
        for kind, then in DAMAGE.items():
            cases.append(("damage/%s/%s" % (container, kind), lambda c=container, m=make, k=kind, t=then:
                          check_damage(ctx, c, m, k, t)))
    return cases


def check_damage(ctx, container, make, kind, then):
    source = ctx.source("damage-%s" % container, make, container, then)
    # Into Matroska, losslessly, the other streams copied, as sorvane keeps them.
    own = ctx.ffmpeg_result(["-i", source, "-c:v", "ffv1", "-c:a", "copy", "-c:s", "copy"], "mkv")
    folder = ctx.folder("damage-%s-%s" % (container, kind))
    target = os.path.join(folder, "out.mkv")
    status, _, err = sorvane_run(ctx.sorvane, ["--codec", "ffv1", source, target])
    if status or own["status"]:
        return exits_differ(own, status, err, folder)
    problems = []
    got = summary(target)
    theirs, ours = streams_of(own["summary"], "video"), streams_of(got, "video")
    if theirs and ours and len(theirs[0]["times"]) != len(ours[0]["times"]):
        problems.append("frames kept: ffmpeg %d, sorvane %d" % (len(theirs[0]["times"]), len(ours[0]["times"])))
    a, b = streams_of(own["summary"], "audio"), streams_of(got, "audio")
    if a and b and a[0]["packets"] != b[0]["packets"]:
        problems.append("audio packets kept: ffmpeg %d, sorvane %d" % (a[0]["packets"], b[0]["packets"]))
    if own["error"]:
        if "warning" not in err:
            problems.append("FFmpeg logs a loss (%s), sorvane warns of none" % own["error"].splitlines()[0][:100])
        strict = os.path.join(folder, "strict.mkv")
        status, _, err = sorvane_run(ctx.sorvane, ["--strict", "--codec", "ffv1", source, strict])
        if status == 0:
            problems.append("--strict passes")
        for left in glob.glob(strict + "*"):
            os.remove(left)
    return problems


# Pictures: numbered, one picture, GIF, APNG and WebP, from inputs with each other kind of stream.
def picture_sources(ctx):
    srt = os.path.join(ctx.cache, "axes-sub.srt")
    if not os.path.exists(srt):
        with open(srt + ".part", "w") as f:
            f.write("1\n00:00:00,000 --> 00:00:00,200\nOne\n\n2\n00:00:00,200 --> 00:00:00,400\nTwo\n")
        os.replace(srt + ".part", srt)
    sup = os.path.join(ctx.cache, "axes-sub.sup")
    if not os.path.exists(sup):
        from differential import pgs_display_set
        with open(sup + ".part", "wb") as f:
            f.write(pgs_display_set(0, 0, False) + pgs_display_set(0.1, 1, True) + pgs_display_set(0.3, 2, False))
        os.replace(sup + ".part", sup)
    font = os.path.join(ctx.cache, "axes-font.ttf")
    if not os.path.exists(font):
        with open(font + ".part", "wb") as f:
            f.write(b"\x00\x01\x00\x00" + bytes(range(60)))
        os.replace(font + ".part", font)
    clip = ["-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=0.4"]
    sound = ["-f", "lavfi", "-i", "sine=f=440:r=48000:d=0.4"]
    avc = ["-c:v", "libx264", "-preset", "ultrafast"]
    return {
        "audio": ("mkv", clip + sound + avc),
        "text-subtitles": ("mkv", clip + ["-i", srt] + avc + ["-c:s", "srt"]),
        "bitmap-subtitles": ("mkv", clip + ["-i", sup] + avc + ["-c:s", "copy"]),
        "attachment": ("mkv", clip + avc + ["-attach", font, "-metadata:s:t",
                                            "mimetype=application/x-truetype-font"]),
        "timecode": ("mov", clip + avc + ["-timecode", "01:00:00:00"]),
        "cover-art": ("mp4", clip + sound + ["-i", os.path.join(ctx.cache, "icc.png"), "-map", "0", "-map", "1",
                                             "-map", "2"] + avc + ["-c:v:1", "png", "-disposition:v:1",
                                                                   "attached_pic"]),
    }


PICTURE_OUTPUTS = ["%03d.png", "png", "gif", "apng", "webp"]


def pictures(ctx):
    return [("picture/%s/%s" % (name, out.replace("%03d.", "numbered-")),
             lambda n=name, o=out: check_picture(ctx, n, o))
            for name in picture_sources(ctx) for out in PICTURE_OUTPUTS]


def picture_look(target):
    """The files written and, of the first (or only) one, its streams and frames."""
    folder = os.path.dirname(target)
    names = sorted(os.listdir(folder))
    first = os.path.join(folder, names[0]) if names else target
    if "%" in target:
        first = target % 1
    status, out, _ = run(["ffprobe", "-v", "error", "-of", "json", "-show_streams", "-count_frames", first])
    info = json.loads(out) if status == 0 else {}
    return {"files": names, "streams": [[s.get("codec_type"), s.get("codec_name"), s.get("nb_read_frames")]
                                        for s in info.get("streams", [])]}


def check_picture(ctx, name, out):
    container, make = picture_sources(ctx)[name]
    source = ctx.source("picture-" + name, make, container)
    own, target, failed = run_beside_ffmpeg(ctx, source, out, "picture-" + name, picture_look)
    if failed is not None:
        return failed
    ours = picture_look(target)
    if ours != own["summary"]:
        return ["ffmpeg %r, sorvane %r" % (own["summary"], ours)]
    return []


# Parts and times: a clip whose frames stop at 1.96 s and start again at 4.00 s, one whose frames
# jitter about a 25 fps grid, and one that goes from 25 to 50 fps at 2 s; each with 6 s of sound.
CLIPS = {
    "gap": "setpts='if(gt(N\\,49)\\,N/25+2\\,N/25)/TB'",
    "jitter": "setpts='(N+0.3*sin(N*7))/25/TB'",
    "rate-change": "setpts='if(lt(N\\,50)\\,N/25\\,2+(N-50)/50)/TB'",
}
TIMES = [(0.5, 1.5), (1.9, 4.1), (3, 5), (2.5, 3.1)]
JOINS = [0, 1.5, 3, 3.5]


def clip_make(name):
    return ["-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=6", "-f", "lavfi", "-i", "sine=f=440:r=48000:d=6",
            "-vf", "settb=1/1000," + CLIPS[name], "-fps_mode", "vfr", "-enc_time_base", "1:1000", "-frames:v", "150",
            "-c:v", "libx264", "-preset", "ultrafast",
            "-g", "5", "-c:a", "flac"]


def parts(ctx):
    cases = []
    for clip in CLIPS:
        for start, end in TIMES:
            for form in ("ss-to", "ss-t", "range"):
                cases.append(("part/%s/%g-%g/%s" % (clip, start, end, form),
                              lambda c=clip, s=start, e=end, f=form: check_part(ctx, c, s, e, f)))
        cases.append(("part/%s/joined" % clip, lambda c=clip: check_join(ctx, c)))
        cases.append(("part/%s/whole" % clip, lambda c=clip: check_whole(ctx, c)))
    return cases


def part_look(target):
    info = summary(target)
    video, audio = streams_of(info, "video"), streams_of(info, "audio")
    return {"times": video[0]["times"] if video else [], "audio packets": audio[0]["packets"] if audio else 0}


def check_part(ctx, clip, start, end, form):
    source = ctx.source("part-" + clip, clip_make(clip), "mkv")
    # FFmpeg's command as a user types it, the options after its input: it puts the frames on the
    # steps of the stream's stated rate and drops one that falls behind, and so must sorvane.
    during = {"ss-to": ["-ss", str(start), "-to", str(end)], "ss-t": ["-ss", str(start), "-t", "%g" % (end - start)]}
    own = ctx.ffmpeg_result(["-i", source] + during.get(form, during["ss-to"]) + ["-c:v", "ffv1", "-c:a", "copy"],
                            "mkv", part_look)
    option = during.get(form, ["--range", "%g-%g" % (start, end)])
    folder = ctx.folder("part-%s-%g-%g-%s" % (clip, start, end, form))
    target = os.path.join(folder, "out.mkv")
    status, _, err = sorvane_run(ctx.sorvane, option + ["--codec", "ffv1", source, target])
    if own["status"] == 0 and not own["summary"]["times"]:  # FFmpeg's command writes a file without frames
        if not own["summary"]["audio packets"]:  # nor anything else: sorvane says so
            return failed_cleanly(status, err, folder, "out.") if status else ["sorvane writes a part of nothing"]
        if status:
            return ["FFmpeg's command writes the part's sound alone, sorvane fails: " + last_line(err)]
        ours = part_look(target)
        if ours != own["summary"]:
            return ["of a part without frames: ffmpeg %r, sorvane %r" % (own["summary"], ours)]
        return []
    if status or own["status"]:
        return exits_differ(own, status, err, folder)
    ours, theirs = part_look(target), own["summary"]
    problems = []
    if len(ours["times"]) != len(theirs["times"]):
        return ["frames: ffmpeg %d, sorvane %d" % (len(theirs["times"]), len(ours["times"]))]
    # A part of ours starts at 0 (so that parts join), FFmpeg's at its first frame's time less T1.
    problems += differing_times(ours["times"], theirs["times"], "ffmpeg", relative=True)
    return problems


def differing_times(ours, theirs, whose, relative=False):
    """The first frame whose time differs from THEIRS by more than the millisecond Matroska keeps."""
    base = (ours[0] if ours else 0, theirs[0] if theirs else 0) if relative else (0, 0)
    for n, (a, b) in enumerate(zip(ours, theirs)):
        if abs((a - base[0]) - (b - base[1])) > 0.0015:
            return ["frame %d at %.3f s%s in %s's, %.3f s in sorvane's" %
                    (n, b - base[1], " from the first" if relative else "", whose, a - base[0])]
    return []


def check_whole(ctx, clip):
    source = ctx.source("part-" + clip, clip_make(clip), "mkv")
    own = ctx.ffmpeg_result(["-i", source, "-c:v", "ffv1", "-c:a", "copy"], "mkv", part_look)
    folder = ctx.folder("whole-" + clip)
    target = os.path.join(folder, "out.mkv")
    status, _, err = sorvane_run(ctx.sorvane, ["--codec", "ffv1", source, target])
    if status:
        return ["sorvane fails: " + last_line(err)]
    ours, theirs = part_look(target), own["summary"]
    if len(ours["times"]) != len(theirs["times"]):
        return ["frames: ffmpeg %d, sorvane %d" % (len(theirs["times"]), len(ours["times"]))]
    return differing_times(ours["times"], theirs["times"], "ffmpeg")


def check_join(ctx, clip):
    source = ctx.source("part-" + clip, clip_make(clip), "mkv")
    folder = ctx.folder("join-" + clip)
    whole = os.path.join(folder, "whole.mkv")
    status, _, err = sorvane_run(ctx.sorvane, ["--codec", "ffv1", source, whole])
    if status:
        return ["the whole run fails: " + last_line(err)]
    names = []
    for n, start in enumerate(JOINS):
        name = os.path.join(folder, "part-%d.mkv" % n)
        ends = "%g" % JOINS[n + 1] if n + 1 < len(JOINS) else ""
        status, _, err = sorvane_run(ctx.sorvane, ["--range", "%g-%s" % (start, ends), "--codec", "ffv1", source,
                                                   name])
        if status:
            return ["part %g-%s fails: %s" % (start, ends, last_line(err))]
        names.append(name)
    listing = os.path.join(folder, "parts.txt")
    with open(listing, "w") as f:
        f.write("".join("file '%s'\n" % n for n in names))
    joined = os.path.join(folder, "joined.mkv")
    status, _, err = ffmpeg(["-f", "concat", "-safe", "0", "-i", listing, "-c", "copy", joined])
    if status:
        return ["the parts do not join: " + last_line(err)]
    a, b = part_look(whole), part_look(joined)
    problems = []
    if len(a["times"]) != len(b["times"]):
        problems.append("frames: whole run %d, joined parts %d" % (len(a["times"]), len(b["times"])))
    else:
        problems += differing_times(b["times"], a["times"], "the whole run")
    if abs(a["audio packets"] - b["audio packets"]) > 1:
        problems.append("audio packets: whole run %d, joined parts %d" % (a["audio packets"], b["audio packets"]))
    return problems


# The comparison picture: each matrix, range and pixel shape, against FFmpeg's own picture of the frame.
MATRICES = {"bt601": ("smpte170m", "smpte170m", "smpte170m"), "bt709": ("bt709", "bt709", "bt709"),
            "bt2020": ("bt2020nc", "bt2020", "bt709")}
SHAPES = {"square": "1/1", "anamorphic": "64/45"}
FRAME = 2


def pictures_compared(ctx):
    return [("compare/%s/%s/%s" % (m, r, s), lambda m=m, r=r, s=s: check_compare(ctx, m, r, s))
            for m in MATRICES for r in ("limited", "full") for s in SHAPES]


def rgb_frame(path):
    """Width, height, SAR and the RGB samples of a picture."""
    status, out, _ = run(["ffprobe", "-v", "error", "-of", "json", "-show_streams", path])
    if status:
        return None
    s = json.loads(out)["streams"][0]
    p = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return s["width"], s["height"], s.get("sample_aspect_ratio", "1:1"), p.stdout


def check_compare(ctx, matrix, level, shape):
    space, primaries, transfer = MATRICES[matrix]
    full = level == "full"
    make = ["-f", "lavfi", "-i", "smptehdbars=s=96x64:r=25:d=0.2,setsar=" + SHAPES[shape], "-vf",
            "scale=out_color_matrix=%s:out_range=%s,format=yuv444p" % ("bt2020" if matrix == "bt2020" else
                                                                       "bt601" if matrix == "bt601" else matrix,
                                                                       "full" if full else "tv"),
            "-colorspace", space, "-color_primaries", primaries, "-color_trc", transfer, "-color_range",
            "pc" if full else "tv", "-c:v", "ffv1"]
    source = ctx.source("compare-%s-%s-%s" % (matrix, level, shape), make, "mkv")
    own = ctx.ffmpeg_result(["-i", source, "-vf", "select=eq(n\\,%d)" % FRAME, "-frames:v", "1"], "png",
                            rgb_look)
    folder = ctx.folder("compare-%s-%s-%s" % (matrix, level, shape))
    picture = os.path.join(folder, "compare.png")
    status, _, err = sorvane_run(ctx.sorvane, ["--compare", str(FRAME), picture, source,
                                               os.path.join(folder, "out.mkv")])
    if status:
        return ["sorvane fails: " + last_line(err)]
    width, height, sar, theirs = own["summary"]
    got = rgb_frame(picture)
    if got is None:
        return ["the picture cannot be read"]
    problems = []
    if got[2] != sar:
        problems.append("pixel shape: ffmpeg %s, sorvane %s" % (sar, got[2]))
    if got[1] != height or got[0] != 2 * width:
        return problems + ["size: ffmpeg %dx%d (one side), sorvane %dx%d" % (width, height, got[0], got[1])]
    theirs = bytes.fromhex(theirs)
    left = b"".join(got[3][y * got[0] * 3:(y * got[0] + width) * 3] for y in range(height))
    worst = max(abs(a - b) for a, b in zip(theirs, left))
    if worst > 6:
        at = max(range(len(left)), key=lambda i: abs(theirs[i] - left[i])) // 3 * 3
        problems.append("colours differ by up to %d: ffmpeg %s, sorvane %s" % (worst, tuple(theirs[at:at + 3]),
                                                                             tuple(left[at:at + 3])))
    return problems


def rgb_look(target):
    width, height, sar, samples = rgb_frame(target)
    return [width, height, sar, samples.hex()]


AXES = {"copies": copies, "channels": channels, "rates": rates, "side-data": side_data, "damage": damage,
        "pictures": pictures, "parts": parts, "compare": pictures_compared}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sorvane", required=True)
    parser.add_argument("--cache", help="a folder for the generated inputs and FFmpeg's results")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", help="cases whose name holds this")
    parser.add_argument("--every", type=int, default=1,
                        help="every Nth case only, along every axis (for slow builds)")
    parser.add_argument("--keep", action="store_true", help="leave the outputs in the work folder")
    args = parser.parse_args()
    if not shutil.which("mkvmerge"):
        print("SKIPPED: axes: HDR10, stereo 3D and spherical video (no mkvmerge to write them into Matroska)")
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print("SKIPPED: axes: no %s on this machine" % tool)
            return 0
    version = run(["ffmpeg", "-version"])[1].splitlines()[0]
    cache = os.path.abspath(args.cache or tempfile.mkdtemp(prefix="sorvane-axes-cache-"))
    os.makedirs(cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix="sorvane-axes-")
    ctx = Context(os.path.abspath(args.sorvane), cache, work, version)
    picture = os.path.join(cache, "icc.png")  # the ICC case's input, and the pictures' cover art
    if not os.path.exists(picture):
        icc_png(picture + ".part")
        os.replace(picture + ".part", picture)
    cases = [c for axis in AXES.values() for c in axis(ctx) if not args.only or args.only in c[0]]
    if args.every > 1:
        print("SKIPPED: axes: all but every %dth of the %d cases (the optimised build runs them all)"
              % (args.every, len(cases)))
        cases = cases[::args.every]
    unexpected, marked_seen = 0, 0

    def attempt(case):
        try:
            return case[1]()
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            return ["setup: %s" % e]

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = {pool.submit(attempt, case): case[0] for case in cases}
        for job in concurrent.futures.as_completed(jobs):
            name, problems = jobs[job], job.result()
            mark = next((reason for patterns, reason in MARKED.items()
                         if any(fnmatch.fnmatchcase(name, p) for p in patterns.split())), None)
            if name in UNSTEADY:
                print("unsteady %s (%s): %s" % (name, UNSTEADY[name], problems[0] if problems else "as FFmpeg's"))
            elif mark and problems:
                marked_seen += 1
                print("marked  %s (%s): %s" % (name, mark, problems[0]))
            elif mark:
                unexpected += 1
                print("XPASS   %s: marked (%s) but matches FFmpeg's command: drop the mark" % (name, mark))
            elif problems:
                unexpected += 1
                print("FAIL    %s: %s" % (name, "; ".join(problems)))
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    unsteady = sum(1 for c in cases if c[0] in UNSTEADY)
    print("%d cases: %d as FFmpeg's command, %d marked to differ, %d unsteady, %d unexpected"
          % (len(cases), len(cases) - marked_seen - unexpected - unsteady, marked_seen, unsteady, unexpected))
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())

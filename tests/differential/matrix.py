#!/usr/bin/env python3
"""FFmpeg's command (`ffmpeg -i IN OUT`) and sorvane on every pair of a generated input and an
output container: each audio codec FFmpeg here encodes, in Matroska and in its native container
(where the demuxer leaves the channel layout unset), each subtitle format, and cover art; into
every container FFmpeg writes with its own video encoder.

Per pair: where FFmpeg's command writes the input's audio or subtitles, sorvane succeeds and
writes them too, in a stream that decodes without an error, with timestamps in order, lasting as
long as FFmpeg's. Where FFmpeg's command fails, sorvane fails with one line and leaves no file.
Inputs and FFmpeg's results are kept in --cache between runs.

usage: matrix.py --sorvane PATH [--cache DIR] [--jobs N] [--only SUBSTRING] [--every N]
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from differential import pgs_display_set, stamp  # noqa: E402

RESULT_FORM = 3  # of FFmpeg's results kept in the cache: changed with what streams() says
ZERO = ["--luma-low", "0", "--luma-high", "0", "--chroma-low", "0", "--chroma-high", "0"]
VIDEO = ["-f", "lavfi", "-i", "testsrc2=s=128x96:r=25:d=1"]
STEREO = ["-f", "lavfi", "-i", "sine=f=440:r=44100:d=1", "-ac", "2"]
X264 = ["-c:v", "libx264", "-preset", "ultrafast"]

# name: (file, arguments after FFmpeg's inputs). The first group is every audio encoder in Matroska;
# then each in a container whose demuxer leaves the layout unset or that holds what Matroska does not.
AUDIO = {
    "aac": [], "libmp3lame": [], "libopus": ["-ar", "48000"], "libvorbis": [], "flac": [], "alac": [],
    "pcm_s16le": [], "pcm_s24le": [], "pcm_f32le": [], "pcm_alaw": ["-ar", "8000"], "ac3": [], "eac3": [],
    "mp2": [], "wavpack": [], "tta": [], "wmav2": [], "adpcm_ms": [],
}
NATIVE = {
    "asf-wmav2": ("in.wmv", ["-c:v", "wmv2", "-c:a", "wmav2"]),
    "avi-pcm_s16le": ("in.avi", ["-c:v", "mpeg4", "-c:a", "pcm_s16le"]),
    "avi-adpcm_ms": ("in.avi", ["-c:v", "mpeg4", "-c:a", "adpcm_ms"]),
    "mxf-pcm_s16le": ("in.mxf", ["-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-ar", "48000"]),
    "mov-pcm_s16le": ("in.mov", X264 + ["-c:a", "pcm_s16le"]),
    "mov-alac": ("in.mov", X264 + ["-c:a", "alac"]),
    "flv-nellymoser": ("in.flv", ["-c:v", "flv1", "-c:a", "nellymoser", "-ac", "1", "-ar", "22050"]),
    "flv-adpcm_swf": ("in.flv", ["-c:v", "flv1", "-c:a", "adpcm_swf", "-ar", "22050"]),
    "flv-pcm_s16le": ("in.flv", ["-c:v", "flv1", "-c:a", "pcm_s16le"]),
}
# name: (file, subtitle source, arguments): text made from SRT, bitmaps from Blu-ray's PGS.
SUBTITLE = {
    "srt": ("in.mkv", "sub.srt", ["-c:s", "srt"]),
    "ass": ("in.mkv", "sub.srt", ["-c:s", "ass"]),
    "webvtt": ("in.mkv", "sub.srt", ["-c:s", "webvtt"]),
    "mov_text": ("in.mp4", "sub.srt", ["-c:s", "mov_text"]),
    "dvb": ("in.mkv", "sub.sup", ["-c:s", "dvbsub"]),
    "dvd": ("in.mkv", "sub.sup", ["-c:s", "dvdsub"]),
    "pgs": ("in.mkv", "sub.sup", ["-c:s", "copy"]),
}
OUTPUTS = ["mp4", "mov", "mkv", "webm", "ts", "m2ts", "avi", "flv", "mpg", "nut", "ogv", "wmv", "mxf", "m4v", "3gp"]
AUDIO_END = 1.0  # seconds: where every input's audio ends
# Kinds of stream compared; the video is sorvane's own and compared by differential.py.
KINDS = ("audio", "subtitle")


def run(args, timeout=120):
    p = subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=timeout)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def ffmpeg(args):
    return run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args)


def inputs(folder):
    """name: (path, FFmpeg's arguments that make it)."""
    made = {}
    for codec, extra in AUDIO.items():
        made["mkv-" + codec] = ("in.mkv", VIDEO + STEREO + X264 + ["-c:a", codec] + extra)
    for name, (file, args) in NATIVE.items():
        made[name] = (file, VIDEO + STEREO + args)
    for name, (file, source, args) in SUBTITLE.items():
        made["sub-" + name] = (file, VIDEO + ["-i", os.path.join(folder, source)] + X264 + args)
    made["cover-art"] = ("in.mp4", VIDEO + STEREO + ["-i", os.path.join(folder, "cover.png"), "-map", "0", "-map",
                                                   "1", "-map", "2"] + X264 +
                         ["-c:v:1", "png", "-disposition:v:1", "attached_pic", "-c:a", "aac"])
    return made


def write_fixtures(folder):
    with open(os.path.join(folder, "sub.srt"), "w") as f:
        f.write("1\n00:00:00,000 --> 00:00:00,400\nOne\n\n2\n00:00:00,500 --> 00:00:00,900\nTwo\n")
    with open(os.path.join(folder, "sub.sup"), "wb") as f:
        f.write(pgs_display_set(0, 0, False) + pgs_display_set(0.1, 1, True) + pgs_display_set(0.6, 2, False))
    cover = os.path.join(folder, "cover.png")
    if not os.path.exists(cover):
        status, _, err = ffmpeg(["-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", cover])
        if status:
            raise SystemExit("cannot make the cover picture: " + err)


def streams(path):
    """Each audio and subtitle stream: kind, codec, whether its timestamps are in order, and for
    audio its end as decoded; and what FFmpeg says decoding every stream (empty when all decodes).
    None when the file cannot be read."""
    status, out, err = run(["ffprobe", "-v", "error", "-of", "json", "-show_streams", "-show_packets",
                            "-show_frames", "-show_entries", "stream=index,codec_type,codec_name,sample_rate:"
                            "packet=stream_index,dts_time:frame=stream_index,pts_time,pkt_dts_time,nb_samples", path])
    if status:
        return None, err.strip()
    info = json.loads(out)
    # Asked for both, ffprobe lists packets and frames together, in the order it read them.
    both = info.get("packets_and_frames", [])
    packets = [p for p in both if p.get("type") == "packet"]
    frames = [f for f in both if f.get("type") == "frame"]
    found = []
    for s in info.get("streams", []):
        if s.get("codec_type") not in KINDS:
            continue
        times = [float(p["dts_time"]) for p in packets
                 if p.get("stream_index") == s["index"] and "dts_time" in p]
        ordered = s["codec_type"] != "audio" or all(a < b for a, b in zip(times, times[1:]))
        end = None
        rate = float(s.get("sample_rate") or 0)
        if rate:
            ends = [float(f.get("pts_time", f.get("pkt_dts_time"))) + int(f.get("nb_samples", 0)) / rate
                    for f in frames
                    if f.get("stream_index") == s["index"] and ("pts_time" in f or "pkt_dts_time" in f)]
            end = max(ends) if ends else 0.0
        found.append({"kind": s["codec_type"], "codec": s.get("codec_name"), "ordered": ordered, "end": end})
    return found, err.strip() + decode_errors(path)


def decode_errors(path):
    """What FFmpeg's command says decoding the video and audio to nothing."""
    _, _, err = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"])
    return err.strip()


def ffmpeg_result(name, source, args, out, cache, version):
    """FFmpeg's command on the pair, from the cache when it has it."""
    key = os.path.join(cache, "ffmpeg-" + stamp(version, args, out, RESULT_FORM) + ".json")
    if os.path.exists(key):
        with open(key) as f:
            return json.load(f)
    target = os.path.join(cache, "ffmpeg-%s-%d.%s" % (name, os.getpid(), out))
    status, _, err = ffmpeg(["-i", source, target])
    result = {"status": status, "error": err.strip()[-300:], "streams": [], "decode": ""}
    if status == 0:
        found, result["decode"] = streams(target)
        result["streams"] = found or []
    if os.path.exists(target):
        os.remove(target)
    part = "%s.%d.part" % (key, os.getpid())
    with open(part, "w") as f:
        json.dump(result, f)
    os.replace(part, key)
    return result


def check_pair(name, source, args, out, sorvane, cache, work, version):
    ff = ffmpeg_result(name, source, args, out, cache, version)
    target = os.path.join(work, "%s.%s" % (name, out))
    status, _, err = run([sorvane, "--quiet"] + ZERO + [source, target], timeout=180)
    last = err.strip().splitlines()[-1] if err.strip() else ""
    if status != 0:
        problems = [] if ff["status"] else ["FFmpeg's command succeeds, sorvane fails: " + last[-200:]]
        if not last.startswith("sorvane: ") or last.startswith("sorvane: warning"):
            problems.append("sorvane fails without a clear last line: %r" % err[-200:])
        if os.path.exists(target):
            problems.append("sorvane left a file behind after failing")
        return problems
    got, errors = streams(target)
    if got is None:
        return ["sorvane's output cannot be read: " + errors[-160:]]
    problems = []
    if ff["status"] != 0:
        # FFmpeg's command converts where sorvane copies: the copy, and nothing else, may differ.
        given = [(s["kind"], s["codec"]) for s in streams(source)[0] or []]
        for s in got:
            if (s["kind"], s["codec"]) not in given:
                problems.append("FFmpeg's command fails (%s), sorvane writes %s (%s)" %
                                (ff["error"].replace("\n", " | ")[-120:], s["kind"], s["codec"]))
    for kind in KINDS:
        theirs = [s for s in ff["streams"] if s["kind"] == kind]
        ours = [s for s in got if s["kind"] == kind]
        if theirs and not ours:
            problems.append("FFmpeg writes the %s (%s), sorvane does not" % (kind, theirs[0]["codec"]))
            continue
        for s in ours:
            if s["codec"] in (None, "bin_data", "none"):
                problems.append("sorvane's %s is written as data no player reads" % kind)
            if not s["ordered"]:
                problems.append("sorvane's %s (%s) repeats or reverses timestamps" % (kind, s["codec"]))
        # As long as FFmpeg's, whose encoder may add a frame of its own, or as the input's.
        if kind == "audio" and theirs and ours and (abs(theirs[0]["end"] - ours[0]["end"]) > 0.15 and
                                                    abs(ours[0]["end"] - AUDIO_END) > 0.05 or ours[0]["end"] < 0.5):
            problems.append("the audio ends at %.3f s in FFmpeg's, %.3f s in sorvane's (%s)" %
                            (theirs[0]["end"], ours[0]["end"], ours[0]["codec"]))
    if errors and not ff["decode"]:
        problems.append("sorvane's output does not decode: " + errors.splitlines()[0][:160])
    os.remove(target)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sorvane", required=True)
    parser.add_argument("--cache", help="a folder for the generated inputs and FFmpeg's results")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", help="pairs whose name holds this")
    parser.add_argument("--every", type=int, default=1,
                        help="every Nth pair only, across inputs and outputs alike (for slow builds)")
    args = parser.parse_args()
    for tool in ("ffmpeg", "ffprobe"):
        if not shutil.which(tool):
            print("SKIPPED: stream matrix: no %s on this machine" % tool)
            return 0
    version = run(["ffmpeg", "-version"])[1].splitlines()[0]
    cache = os.path.abspath(args.cache or tempfile.mkdtemp(prefix="sorvane-matrix-cache-"))
    os.makedirs(cache, exist_ok=True)
    write_fixtures(cache)
    work = tempfile.mkdtemp(prefix="sorvane-matrix-")
    sorvane = os.path.abspath(args.sorvane)

    sources, skipped = {}, []
    for name, (file, make) in inputs(cache).items():
        path = os.path.join(cache, "%s-%s%s" % (name, stamp(version, make), os.path.splitext(file)[1]))
        if not os.path.exists(path):
            part = "%s.%d.part%s" % (path, os.getpid(), os.path.splitext(file)[1])
            status, _, err = ffmpeg(make + [part])
            if status:
                skipped.append("%s (%s)" % (name, err.strip().splitlines()[-1][:100] if err.strip() else status))
                continue
            os.replace(part, path)
        sources[name] = (path, make)
    if skipped:
        print("SKIPPED: inputs FFmpeg here cannot make: " + "; ".join(skipped))

    pairs = [(name, out) for name in sources for out in OUTPUTS if not args.only or args.only in name + "." + out]
    if args.every > 1:
        print("SKIPPED: stream matrix: all but every %dth of its %d pairs (the optimised build runs them all)"
              % (args.every, len(pairs)))
        pairs = pairs[::args.every]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        jobs = {pool.submit(check_pair, n, sources[n][0], sources[n][1], o, sorvane, cache, work, version): (n, o)
                for n, o in pairs}
        for job in concurrent.futures.as_completed(jobs):
            name, out = jobs[job]
            problems = job.result()
            if problems:
                failed += 1
                print("FAIL  %s -> %s: %s" % (name, out, "; ".join(problems)))
    shutil.rmtree(work, ignore_errors=True)
    print("%d pairs, %d as FFmpeg's command has them, %d not" % (len(pairs), len(pairs) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""GStreamer's own tools beside the command: for each format, a noisy clip read by
filesrc ! rawvideoparse, through sorvane at settings other than the defaults, into a file by
filesink, must hold the very bytes the sorvane command writes for the same clip, frame for
frame, the same number of frames (gst-launch-1.0 runs to the end of the stream)."""
import argparse
import os
import subprocess
import sys
import tempfile

# GStreamer's format, FFmpeg's, bytes per sample, chroma width and height divisors (0: none),
# FFmpeg's colour range and rawvideoparse's colorimetry (None: GStreamer's default for the
# format, limited range for YUV, full for grey).
FULL_BT601 = "1:4:0:0"
CASES = [
    ("I420", "yuv420p", 1, 2, 2, "tv", None),
    ("I420", "yuv420p", 1, 2, 2, "pc", FULL_BT601),
    ("Y42B", "yuv422p", 1, 2, 1, "tv", None),
    ("Y444", "yuv444p", 1, 1, 1, "tv", None),
    ("GRAY8", "gray", 1, 0, 0, "pc", None),
    ("I420_10LE", "yuv420p10le", 2, 2, 2, "tv", None),
    ("I422_10LE", "yuv422p10le", 2, 2, 1, "tv", None),
    ("Y444_10LE", "yuv444p10le", 2, 1, 1, "tv", None),
    ("GRAY16_LE", "gray16le", 2, 0, 0, "pc", None),
    ("I420_12LE", "yuv420p12le", 2, 2, 2, "tv", None),
    ("Y444_16LE", "yuv444p16le", 2, 1, 1, "tv", None),
]
# Widths whose rows GStreamer lays out without padding, so that its raw files are the command's
# frames as they are; a height whose chroma rows are odd in number.
WIDTH, HEIGHT, FRAMES = 72, 38, 7
SETTINGS = {"luma-low": 8, "luma-high": 3, "chroma-low": 1, "chroma-high": 9}


def frame_bytes(sample, cw, ch):
    chroma = 0 if cw == 0 else 2 * (-(-WIDTH // cw)) * (-(-HEIGHT // ch))
    return (WIDTH * HEIGHT + chroma) * sample


def y4m_frames(path, size):
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"\n") + 1
    frames = []
    while at < len(data):
        end = data.index(b"\n", at)
        if not data[at:end].startswith(b"FRAME"):
            sys.exit(f"{path}: no FRAME marker at byte {at}")
        frames.append(data[end + 1:end + 1 + size])
        at = end + 1 + size
    return frames


def run(args, preload=None):
    env = dict(os.environ)
    if preload:
        env["LD_PRELOAD"] = preload
    result = subprocess.run(args, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)} failed ({result.returncode}):\n{result.stderr}")
    return result


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sorvane", required=True)
    p.add_argument("--threads", default="3")
    p.add_argument("--preload", help="the sanitizers' runtime, for GStreamer's programs to load a sanitized element")
    args = p.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for gst_format, ff_format, sample, cw, ch, ff_range, colorimetry in CASES:
            name = f"{gst_format} ({'full' if ff_range == 'pc' else 'limited'} range)"
            case = f"{gst_format}-{ff_range}"
            clip, filtered = os.path.join(work, f"{case}.in.y4m"), os.path.join(work, f"{case}.out.y4m")
            run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 f"testsrc2=size={WIDTH}x{HEIGHT}:rate=25,noise=alls=40:allf=t", "-frames:v", str(FRAMES),
                 "-pix_fmt", ff_format, "-color_range", ff_range, "-strict", "-1", "-f", "yuv4mpegpipe",
                 clip])
            options = [x for k, v in SETTINGS.items() for x in (f"--{k}", str(v))]
            run([args.sorvane, "--quiet", "--strong", "--threads", args.threads, *options, clip, filtered])
            size = frame_bytes(sample, cw, ch)
            raw_in = os.path.join(work, f"{case}.in.raw")
            with open(raw_in, "wb") as f:
                f.write(b"".join(y4m_frames(clip, size)))
            raw_out = os.path.join(work, f"{case}.out.raw")
            parse = ["rawvideoparse", f"width={WIDTH}", f"height={HEIGHT}",
                     f"format={gst_format.lower().replace('_', '-')}", "framerate=25/1"]
            if colorimetry:
                parse.append(f"colorimetry={colorimetry}")
            properties = [f"{k}={v}" for k, v in SETTINGS.items()]
            run(["gst-launch-1.0", "-q", "filesrc", f"location={raw_in}", "!", *parse, "!", "sorvane", "strong=true",
                 f"threads={args.threads}", *properties, "!", "filesink", f"location={raw_out}"], preload=args.preload)
            expected = y4m_frames(filtered, size)
            with open(raw_out, "rb") as f:
                got = f.read()
            got_frames = [got[i:i + size] for i in range(0, len(got), size)]
            if len(expected) != FRAMES or len(got_frames) != FRAMES:
                print(f"{name}: {len(got_frames)} frames from the element, {len(expected)} from the command, "
                      f"{FRAMES} in")
                failures += 1
                continue
            differ = [i for i in range(FRAMES) if got_frames[i] != expected[i]]
            unfiltered = y4m_frames(clip, size)
            if differ:
                print(f"{name}: frames {differ} differ from the command's")
                failures += 1
            elif expected == unfiltered:
                print(f"{name}: the command left the clip as it was; the comparison shows nothing")
                failures += 1
            else:
                print(f"{name}: {FRAMES} frames, the same bytes as the command's")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The element made from Python, as docs/gstreamer.md shows: Gst.ElementFactory.make("sorvane"),
its settings as properties, every frame out that went in."""
import sys

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

Gst.init(None)
FRAMES = 12

pipeline = Gst.Pipeline.new("example")
source = Gst.ElementFactory.make("videotestsrc")
source.set_property("num-buffers", FRAMES)
source.set_property("pattern", "snow")
caps = Gst.ElementFactory.make("capsfilter")
caps.set_property("caps", Gst.Caps.from_string("video/x-raw,format=I420,width=320,height=240,framerate=25/1"))
denoise = Gst.ElementFactory.make("sorvane")
if denoise is None:
    sys.exit("Gst.ElementFactory.make('sorvane') found no element (GST_PLUGIN_PATH?)")
denoise.set_property("luma-low", 7)
denoise.set_property("strong", True)
sink = Gst.ElementFactory.make("fakesink")
sink.set_property("signal-handoffs", True)
times = []
sink.connect("handoff", lambda _sink, buffer, _pad: times.append(buffer.pts))
for element in (source, caps, denoise, sink):
    pipeline.add(element)
source.link(caps)
caps.link(denoise)
denoise.link(sink)

pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
pipeline.set_state(Gst.State.NULL)
if message is None or message.type != Gst.MessageType.EOS:
    sys.exit(f"no end of stream: {message.parse_error() if message else 'timed out'}")
if denoise.get_property("luma-low") != 7 or not denoise.get_property("strong"):
    sys.exit("the properties did not keep their values")
expected = [i * Gst.SECOND // 25 for i in range(FRAMES)]
if times != expected:
    sys.exit(f"frames out at {times}, expected {expected}")
print(f"{FRAMES} frames in, {len(times)} out, in order")

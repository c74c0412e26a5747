#!/usr/bin/env python3
"""A stand-in screen reader for the benchmarks.

Listens to every object, window and focus event on the desktop and, on each focus or state
change, reads the source's name, role and states, as a screen reader does. Prints "listening"
once registered; runs until it is ended.
"""
import pyatspi


def on_event(event):
    source = event.source
    if source is None or not (event.type.startswith("object:state-changed") or event.type.startswith("focus")):
        return
    try:
        source.name
        source.getRole()
        source.getState()
    except Exception:  # the object is gone already
        pass


for kind in ("object:", "window:", "focus:"):
    pyatspi.Registry.registerEventListener(on_event, kind)
print("listening", flush=True)
pyatspi.Registry.start()

#!/usr/bin/env python3
"""What a screen reader that arrives at some moment finds and hears (pyatspi).

  late_reader.py walk          waits (30 s at most) for the hub to appear on the bus, then walks
                               its tree once: exits 0 when that first walk finds the sign-in
                               form («Логин» entry, «Пароль» password text), else prints what it
                               found and exits 1
  late_reader.py listen FILE   registers for focus events now and appends the name of every
                               object that takes the focus to FILE, one a line, until ended
"""
import sys
import time

import pyatspi


def find_app():
    desktop = pyatspi.Registry.getDesktop(0)
    return next((a for a in desktop if a is not None and a.name == "Quenlari"), None)


def walk():
    end = time.monotonic() + 30
    app = find_app()
    while app is None and time.monotonic() < end:
        time.sleep(0.05)
        app = find_app()
    if app is None:
        print("no application named Quenlari on the bus")
        return 1
    found = []
    stack = [app]
    while stack:
        node = stack.pop()
        found.append((node.getRoleName(), node.name))
        stack.extend(child for child in node if child is not None)
    wanted = [("entry", "Логин"), ("password text", "Пароль")]
    missing = [w for w in wanted if w not in found]
    if missing:
        print("the first walk found %d objects, not %r" % (len(found), missing))
        return 1
    print("the first walk found %d objects, the sign-in form among them" % len(found))
    return 0


def listen(path):
    def on_focus(event):
        if event.detail1 == 1 and event.source is not None:
            with open(path, "a", encoding="utf-8") as out:
                out.write(event.source.name + "\n")

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    with open(path, "a", encoding="utf-8"):
        pass  # the file exists once the listener is registered
    pyatspi.Registry.start()


if __name__ == "__main__":
    if sys.argv[1:2] == ["walk"]:
        sys.exit(walk())
    if sys.argv[1:2] == ["listen"] and len(sys.argv) == 3:
        listen(sys.argv[2])
        sys.exit(0)
    print(__doc__)
    sys.exit(2)

#!/usr/bin/python3
"""Orca for one test's private D-Bus session, blind to every other Orca of the same user.

  own_orca.py ORCA_ARGUMENT...    runs Orca (the installed /usr/bin/orca) with those arguments

Orca refuses to start while any process of the user is named "orca" ("Another screen reader
process is already running for this session"), whatever session it serves, and names its own
process "orca", so that other Orcas refuse to start beside it and `orca --replace` kills it. Here
only an Orca on this process's own session bus counts as another one, and this one is named
"quenlari-orca": a customer's own screen reader, or another test's, neither stops nor sees it.
"""
import importlib.machinery
import importlib.util
import os
import shutil
import sys

OWN_NAME = "quenlari-orca"


def load_launcher():
    path = shutil.which("orca") or "/usr/bin/orca"
    loader = importlib.machinery.SourceFileLoader("orca_launcher", path)
    spec = importlib.util.spec_from_loader("orca_launcher", loader)
    launcher = importlib.util.module_from_spec(spec)
    loader.exec_module(launcher)  # its main() runs only when it is the program itself
    return path, launcher


def on_this_bus(pid):
    """The process with that pid was started on this process's D-Bus session."""
    bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
    if not bus:
        return False
    try:
        with open("/proc/%d/environ" % pid, "rb") as environ:
            variables = environ.read().split(b"\0")
    except OSError:  # gone, or not ours to read
        return False
    return ("DBUS_SESSION_BUS_ADDRESS=" + bus).encode() in variables


def main():
    path, launcher = load_launcher()
    every_orca = launcher.otherOrcas
    set_name = launcher.setProcessName
    launcher.otherOrcas = lambda: [pid for pid in every_orca() if on_this_bus(pid)]
    launcher.setProcessName = lambda name: set_name(OWN_NAME)
    sys.argv = [path] + sys.argv[1:]
    return launcher.main()


if __name__ == "__main__":
    sys.exit(main())

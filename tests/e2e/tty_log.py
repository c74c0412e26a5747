#!/usr/bin/env python3
"""A terminal for a program that buffers its log unless it writes to one.

  tty_log.py FILE    prints the path of a new pseudo-terminal, then appends everything written
                     to it to FILE as it arrives, until ended

A Python program writes a log file it opened itself in 8 KiB blocks, but a line at a time when
that file is a terminal: given this terminal's path, its log is readable line by line.
"""
import os
import pty
import sys
import tty


def main():
    master, slave = pty.openpty()
    tty.setraw(slave)  # bytes pass unchanged: no echo, no line-end translation
    print(os.ttyname(slave), flush=True)
    with open(sys.argv[1], "ab", buffering=0) as out:
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                break
            if not data:
                break
            out.write(data)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    main()

#!/usr/bin/env python3
"""Compiles, each on its own, the files of a CMake build whose objects are missing, and names every
one that does not compile.

Usage: compile_each.py BUILD_DIR JOBS

After a failed build, many objects were never tried: a generated source waits for the libraries
its target links, so one file that does not compile hides the rest. Here each missing object is
compiled by its own command from compile_commands.json (generated sources are made first, by their
own command alone), so one run names them all. Exit status 1 when any file does not compile.
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def run(command, directory):
    done = subprocess.run(command, cwd=directory, shell=True, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def output_of(entry):
    if "output" in entry:
        return entry["output"]
    words = shlex.split(entry["command"])
    return words[words.index("-o") + 1]


def main():
    build, jobs = sys.argv[1], int(sys.argv[2])
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    missing = [e for e in entries if not os.path.exists(os.path.join(e["directory"], output_of(e)))]

    # Generated sources first: only their own command (ninja -t commands -s), not what it waits for.
    for source in sorted({e["file"] for e in missing if e["file"].startswith(os.path.abspath(build) + os.sep)}):
        if os.path.exists(source):
            continue
        target = os.path.relpath(source, build)
        listed = subprocess.run(["ninja", "-C", build, "-t", "commands", "-s", target],
                                capture_output=True, text=True, check=False)
        status, output = run(listed.stdout, build) if listed.returncode == 0 else (1, listed.stderr)
        if status != 0:
            print(f"could not generate {target}:\n{output}", file=sys.stderr)

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = pool.map(lambda e: (e, run(e["command"], e["directory"])), missing)
        for entry, (status, output) in results:
            if status != 0:
                failed.append(entry["file"])
                print(output, end="", file=sys.stderr)
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    print(f"Compiled {len(missing)} files that the build did not reach; {len(failed)} do not compile.",
          file=sys.stderr)
    for source in sorted(failed):
        print(f"  does not compile for arm64 macOS: {os.path.relpath(source, root)}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

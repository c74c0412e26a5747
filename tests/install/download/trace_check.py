#!/usr/bin/env python3
"""Reads a system-call trace of one install and judges whether the new build was on stable
storage before active.json named it.

    trace_check.py TRACE PROGRAM_FOLDER BUILD_NAME

TRACE is the output of `strace -f -y -qq -o TRACE` (descriptors shown with their paths). Every
file and folder created under PROGRAM_FOLDER/BUILD_NAME (by the hub or by a tool it ran) must be
synced after its last change and before the rename that puts active.json in place: a file by an
fsync of it, its name by an fsync of the folder that holds it (the build folder's name by one of
the program folder); a syncfs of the build's or the program folder's file system, or a sync,
covers everything written before it. The record itself must be synced before that rename, and
the program folder after it; an older build may be removed (pruned) after the rename only once
that last sync is done.
Prints one line per fault and exits 1 when there is any; prints "durable: N paths" otherwise.
"""
import os
import re
import sys

LINE = re.compile(r"^(?P<pid>\d+)\s+(?P<rest>.*)$")
CALL = re.compile(r"^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<ret>-?\d+)(?:<(?P<retpath>[^>]*)>)?")
# One argument: a descriptor with its path, a quoted string, or anything else up to a comma.
ARG = re.compile(r'\s*(?:(?P<fd>-?\d+|AT_FDCWD)<(?P<fdpath>[^>]*)>|"(?P<str>(?:[^"\\]|\\.)*)"|(?P<other>[^,]+))\s*,?')

WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fchmod", "fallocate"}
CREATING_OPENS = {"open", "openat", "creat"}


def unescape(text):
    return re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), text).replace('\\"', '"')


def parse_args(text):
    args = []
    for m in ARG.finditer(text):
        if m.group(0).strip() == "":
            continue
        if m.group("fdpath") is not None:
            args.append(("fd", m.group("fdpath")))
        elif m.group("str") is not None:
            args.append(("str", unescape(m.group("str"))))
        else:
            args.append(("other", m.group("other").strip()))
    return args


def calls(lines):
    """(index, name, args, ret, retpath) of every finished call; unfinished ones are joined with
    their resumption and placed where they finished."""
    pending = {}
    for index, raw in enumerate(lines):
        m = LINE.match(raw.rstrip("\n"))
        if not m:
            continue
        pid, rest = m.group("pid"), m.group("rest")
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^<\.\.\. (\w+) resumed>(.*)$", rest)
        if resumed:
            rest = pending.pop(pid, resumed.group(1) + "(") + resumed.group(2)
        c = CALL.match(rest)
        if c:
            yield index, c.group("name"), parse_args(c.group("args")), int(c.group("ret")), c.group("retpath")


def joined(base, name):
    return os.path.normpath(name if name.startswith("/") else os.path.join(base, name))


def at_path(args, fd_index, name_index):
    """The path named by a (directory descriptor, name) pair, or by a lone string."""
    name = args[name_index][1] if len(args) > name_index and args[name_index][0] == "str" else None
    if name is None:
        return None
    if fd_index is not None and len(args) > fd_index and args[fd_index][0] == "fd":
        return joined(args[fd_index][1], name)
    return os.path.normpath(name)


def check(lines, program, build_name):
    program = os.path.normpath(program)
    build = os.path.join(program, build_name)
    record = os.path.join(program, "active.json")

    def inside_build(path):
        return path == build or path.startswith(build + "/")

    created = {}       # path -> index of its creation
    files = set()      # the created paths that are files (their data must be synced too)
    changed = {}       # path -> index of its last change (files)
    synced = {}        # path -> indexes of its fsyncs
    global_syncs = []  # indexes of syncfs / sync that cover the build
    written = {}       # path -> index of its last write (any file: the record's too)
    removed = []       # (index, path) of removals in other builds' folders (pruning)
    rename_at = None
    record_source = None
    for index, name, args, ret, retpath in calls(lines):
        if ret < 0:
            continue
        path = None
        if name in CREATING_OPENS:
            flags = next((a[1] for a in args if a[0] == "other" and "O_" in a[1]), "")
            if name == "creat" or "O_CREAT" in flags:
                path = os.path.normpath(retpath) if retpath else at_path(args, 0 if name == "openat" else None, 1 if name == "openat" else 0)
                if path and inside_build(path):
                    created.setdefault(path, index)
                    files.add(path)
                    changed[path] = index
            continue
        if name in ("mkdir", "symlink", "link"):
            path = at_path(args, None, 0 if name == "mkdir" else 1)
        elif name == "mkdirat":
            path = at_path(args, 0, 1)
        elif name == "symlinkat":
            path = at_path(args, 1, 2)
        elif name == "linkat":
            path = at_path(args, 2, 3)
        elif name in ("rename", "renameat", "renameat2"):
            target = at_path(args, None, 1) if name == "rename" else at_path(args, 2, 3)
            if target == record:
                rename_at = index
                record_source = at_path(args, None, 0) if name == "rename" else at_path(args, 0, 1)
            path = target
        elif name in ("unlink", "unlinkat", "rmdir"):
            target = at_path(args, 0, 1) if name == "unlinkat" else at_path(args, None, 0)
            if target and target.startswith(program + "/build-") and not inside_build(target):
                removed.append((index, target))
            continue
        elif name in WRITES and args and args[0][0] == "fd":
            target = os.path.normpath(args[0][1])
            written[target] = index
            if inside_build(target):
                changed[target] = index
            continue
        elif name == "fchmodat":
            target = at_path(args, 0, 1)
            if target and inside_build(target):
                changed[target] = index
            continue
        elif name == "copy_file_range" and len(args) > 2 and args[2][0] == "fd":
            target = os.path.normpath(args[2][1])
            if inside_build(target):
                changed[target] = index
            continue
        elif name == "fsync" and args and args[0][0] == "fd":
            target = os.path.normpath(args[0][1])
            synced.setdefault(target, []).append(index)
            continue
        elif name == "syncfs" and args and args[0][0] == "fd":
            target = os.path.normpath(args[0][1])
            if target == program or target.startswith(program + "/"):
                global_syncs.append(index)
            continue
        elif name == "sync":
            global_syncs.append(index)
            continue
        if path and inside_build(path):
            created.setdefault(path, index)
            changed[path] = max(changed.get(path, index), index)

    faults = []
    if rename_at is None:
        return ["no rename put active.json in place"]
    if build not in created:
        faults.append(f"the build folder {build} was not created in this trace")

    def synced_between(indexes, after, before):
        return any(after < i < before for i in indexes) or any(after < i < before for i in global_syncs)

    for path, made in sorted(created.items()):
        if made > rename_at:
            continue
        # A file's sync keeps its data; its folder's sync keeps its name (for every kind).
        if path in files and not synced_between(synced.get(path, []), changed.get(path, made), rename_at):
            faults.append(f"not synced before the record's rename: {path}")
        parent = os.path.dirname(path)
        if not synced_between(synced.get(parent, []), made, rename_at):
            faults.append(f"its folder not synced after it was made, before the rename: {path}")
    if record_source and not synced_between(synced.get(record_source, []), written.get(record_source, -1), rename_at):
        faults.append(f"the record not synced before its rename: {record_source}")
    after_rename = [i for i in synced.get(program, []) + global_syncs if i > rename_at]
    if not after_rename:
        faults.append(f"the program folder not synced after the rename: {program}")
    pruned_early = set()
    # Removals before the rename are the sweep of builds no record names; after it, the old
    # record's builds are pruned, and only once the new record is on stable storage.
    for index, path in removed:
        if index > rename_at and (not after_rename or index < min(after_rename)):
            pruned_early.add(os.path.join(program, os.path.relpath(path, program).split("/")[0]))
    for folder in sorted(pruned_early):
        faults.append(f"an older build pruned before the record's rename was synced: {folder}")
    if not faults:
        print(f"durable: {len(created)} paths")
    return faults


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        lines = f.readlines()
    faults = check(lines, sys.argv[2], sys.argv[3])
    for fault in faults[:40]:
        print(fault)
    if len(faults) > 40:
        print(f"… and {len(faults) - 40} more")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

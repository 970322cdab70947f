#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the engine's folders include each other in one direction only.

The order is the one src/CMakeLists.txt builds the libraries in: KW_LAYERS,
lowest first, then KW_TOP (the game), which sits on all of them. A file may
include its own folder and any folder listed before it, nothing else. Every
include that runs against the order is printed as
"FILE:LINE: FOLDER includes UPPER" and the check fails.

    python3 tests/layering/layering.py [SRC_DIR]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+/[^"]*)"')
def cmake_list(text, name):
    match = re.search(r"set\(\s*" + name + r"\s+([^)]*)\)", text)
    if not match:
        raise SystemExit(f"layering: src/CMakeLists.txt sets no {name}")
    return match.group(1).split()


def ranks(src):
    """Folder -> rank: a folder may include the folders of lower rank."""
    text = (src / "CMakeLists.txt").read_text()
    order = cmake_list(text, "KW_LAYERS") + cmake_list(text, "KW_TOP")
    if len(set(order)) != len(order):
        raise SystemExit("layering: a folder is listed twice in src/CMakeLists.txt")
    return {folder: number for number, folder in enumerate(order)}


def allowed(rank, own, other):
    return rank[other] <= rank[own]


def folder_of(path, rank):
    """The layer a path relative to src/ belongs to, or None. A folder inside
    another that is a layer of its own ("platform/window") wins."""
    for folder in sorted(rank, key=len, reverse=True):
        if "/" in folder and path.startswith(folder + "/"):
            return folder
    return path.split("/", 1)[0] if "/" in path else None


def violations(src):
    rank = ranks(src)
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".inc"):
            continue
        own = folder_of(file.relative_to(src).as_posix(), rank)
        if own not in rank:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            other = folder_of(match.group(1), rank)
            if other in rank and not allowed(rank, own, other):
                found.append(f"{file.relative_to(src.parent)}:{number}: {own} includes {other}")
    return found


def main(argv):
    src = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2] / "src")
    found = violations(src)
    for line in found:
        print(line)
    if found:
        print(f"layering: {len(found)} include(s) against the order in {src / 'CMakeLists.txt'}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

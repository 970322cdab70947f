#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks that the engine's folders include each other in one direction only.

The order is the one src/CMakeLists.txt builds the libraries in (KW_LAYERS,
lowest first, then the hub KW_HUB); the window shell (platform/window) and
the game sit on top of both. A file may include its own folder and any
folder below it; inside the hub around the game manager the four folders may
include each other. Every include that runs against the order is printed as
"FILE:LINE: FOLDER includes UPPER" and the check fails.

    python3 tests/layering/layering.py [SRC_DIR]
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+/[^"]*)"')
TOP = ["platform/window", "game"]


def cmake_list(text, name):
    match = re.search(r"set\(\s*" + name + r"\s+([^)]*)\)", text)
    if not match:
        raise SystemExit(f"layering: src/CMakeLists.txt sets no {name}")
    return match.group(1).split()


def ranks(src):
    """Folder -> rank (higher may include lower), and the hub's folders."""
    text = (src / "CMakeLists.txt").read_text()
    hub = cmake_list(text, "KW_HUB")
    order = cmake_list(text, "KW_LAYERS")
    rank = {folder: number for number, folder in enumerate(order)}
    rank.update({folder: len(order) for folder in hub})
    rank.update({folder: len(order) + 1 + number for number, folder in enumerate(TOP)})
    return rank, set(hub)


def allowed(rank, hub, own, other):
    return other == own or rank[other] < rank[own] or (own in hub and other in hub)


def folder_of(path):
    """The layer a path relative to src/ belongs to, or None."""
    if path.startswith("platform/window/"):
        return "platform/window"
    return path.split("/", 1)[0] if "/" in path else None


def violations(src):
    rank, hub = ranks(src)
    found = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".inc"):
            continue
        own = folder_of(file.relative_to(src).as_posix())
        if own not in rank:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            other = folder_of(match.group(1))
            if other in rank and not allowed(rank, hub, own, other):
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

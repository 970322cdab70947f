#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The include check catches back-edges against the order src/CMakeLists.txt writes."""
import pathlib
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import layering  # noqa: E402

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"


class Tree:
    """A small source tree in a temporary directory."""

    def __init__(self, files):
        self.dir = tempfile.TemporaryDirectory()
        self.src = pathlib.Path(self.dir.name) / "src"
        for name, text in files.items():
            path = self.src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)


CMAKE = "set(KW_LAYERS foundation platform render layout core platform/window)\nset(KW_TOP game)\n"


class LayeringTest(unittest.TestCase):
    def test_the_tree_keeps_its_order(self):
        self.assertEqual(layering.violations(SRC), [])

    def test_a_planted_back_edge_in_the_real_tree_is_named(self):
        with tempfile.TemporaryDirectory() as temp:
            copy = pathlib.Path(temp) / "src"
            shutil.copytree(SRC, copy)
            ral = copy / "render" / "RAL.cpp"
            lines = ral.read_text().splitlines()
            ral.write_text("\n".join(lines[:1] + ['#include "core/GameManager.h"'] + lines[1:]) + "\n")
            self.assertEqual(layering.violations(copy), ["src/render/RAL.cpp:2: render includes core"])
            self.assertEqual(layering.main(["layering", str(copy)]), 1)

    def test_the_order_comes_from_the_build(self):
        # Swapping two layers in src/CMakeLists.txt turns a legal include
        # into a back-edge: the check reads the order, it does not keep one.
        tree = Tree({"CMakeLists.txt": CMAKE, "core/A.cpp": '#include "layout/B.h"\n'})
        self.assertEqual(layering.violations(tree.src), [])
        (tree.src / "CMakeLists.txt").write_text(CMAKE.replace("layout core", "core layout"))
        self.assertEqual(layering.violations(tree.src), ["src/core/A.cpp:1: core includes layout"])

    def test_rules(self):
        cases = [
            # (file, include, allowed)
            ("render/A.cpp", "foundation/B.h", True),
            ("render/A.cpp", "render/B.h", True),
            ("foundation/A.cpp", "render/B.h", False),
            ("render/A.cpp", "core/B.h", False),
            ("core/A.cpp", "layout/B.h", True),
            ("layout/A.cpp", "core/B.h", False),  # no cycle between neighbours
            ("platform/sdl2/A.cpp", "foundation/B.h", True),  # a subfolder is its folder
            ("platform/sdl2/A.cpp", "render/B.h", False),
            ("render/A.cpp", "platform/System.h", True),
            ("render/A.cpp", "platform/window/B.h", False),  # the nested layer is its own
            ("platform/window/A.cpp", "core/B.h", True),
            ("platform/window/A.cpp", "platform/sdl2/B.h", True),
            ("core/A.cpp", "platform/window/B.h", False),
            ("game/A.cpp", "platform/window/B.h", True),
            ("layout/A.cpp", "game/B.h", False),
            ("render/A.cpp", "thirdparty/B.h", True),  # not one of our folders
        ]
        for file, include, ok in cases:
            with self.subTest(file=file, include=include):
                tree = Tree({"CMakeLists.txt": CMAKE, file: f'#include <cstdio>\n#include "{include}"\n'})
                self.assertEqual(layering.violations(tree.src) == [], ok)


if __name__ == "__main__":
    unittest.main()

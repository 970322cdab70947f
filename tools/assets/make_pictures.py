#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the plain pictures layouts draw colour fills with.

Writes into the data directory (default: <repo>/assets):
  pictures/white.png    8 x 8 opaque white; an item with this picture shows its
                        colour property as a flat fill (wake-up screen, bars,
                        dimming panels)
  pictures/menu_*.png   the menus' panels, buttons, sliders, sky, curtain and
                        medals (menu_pictures.py)

The game finds pictures by name through the <textures> group of assets/res.xml.

  make_pictures.py               write the files into assets/
  make_pictures.py --out DIR     write them somewhere else
  make_pictures.py --check       compare with the files on disk, exit 1 on a difference
"""

import argparse
import os
import sys

import menu_pictures
from voxel_kit import png_bytes


def pictures():
    size = 8
    yield 'pictures/white.png', png_bytes(size, size, bytes([255, 255, 255, 255]) * (size * size))
    yield from menu_pictures.pictures()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--out', default=os.path.join(here, '..', '..', 'assets'))
    parser.add_argument('--check', action='store_true')
    args = parser.parse_args()
    differ = False
    for name, data in pictures():
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, 'rb') as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                print(f'{path}: differs from what make_pictures.py makes', file=sys.stderr)
                differ = True
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())

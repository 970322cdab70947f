#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the flight's backdrop pictures: "testbg" (four bands drifting at
their own speeds: sky, far mountains, near hills, meadow) and "light" (a soft
warm glow drawn additively). Every band tiles left to right, since the game
scrolls them with wrapped texture coordinates.

Standard library only; the PNGs are byte-for-byte reproducible.
    make_backdrop.py [--out DIR] [--check]
"""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxel_kit import png_bytes  # noqa: E402

W, H = 256, 256
# Where the bands meet (v from the top), as the game lays them out.
BANDS = [0.0, 0.3569079, 0.6332237, 0.9210526, 1.0]

SKY_TOP = (104, 178, 236)
SKY_LOW = (196, 232, 250)
FAR = (150, 170, 214)
FAR_TOP = (236, 240, 252)
NEAR = (96, 186, 96)
NEAR_DARK = (62, 150, 74)
MEADOW = (120, 204, 84)
MEADOW_DARK = (92, 176, 70)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ridge(x, waves):
    """A height in 0..1 that tiles over the picture's width."""
    h = 0.0
    for amplitude, period, phase in waves:
        h += amplitude * math.sin(2 * math.pi * (period * x / W) + phase)
    return h


def band_of(v):
    for i in range(4):
        if v < BANDS[i + 1]:
            return i
    return 3


def backdrop():
    px = bytearray()
    for r in range(H):
        v = (r + 0.5) / H
        band = band_of(v)
        top, bottom = BANDS[band], BANDS[band + 1]
        t = (v - top) / (bottom - top)
        for c in range(W):
            sky = mix(SKY_TOP, SKY_LOW, v / BANDS[2])
            if band == 0:
                # Sky with a few soft cloud streaks.
                # Long flat clouds: wide along x, thin along y.
                along = max(0.0, ridge(c, [(0.7, 2, 0.4), (0.35, 5, 1.9)]) - 0.3)
                across = math.exp(-((t - 0.45 - 0.08 * math.sin(2 * math.pi * 3 * c / W)) / 0.07) ** 2)
                colour = mix(sky, (255, 255, 255), along * across * 2.2)
            elif band == 1:
                # Far mountains with snowy tops.
                peak = 0.45 + ridge(c, [(0.22, 2, 0.0), (0.12, 5, 2.1), (0.05, 11, 0.7)])
                if t < peak:
                    colour = sky
                else:
                    colour = mix(FAR_TOP, FAR, (t - peak) * 6)
            elif band == 2:
                # Near hills, darker at the foot.
                crest = 0.35 + ridge(c, [(0.2, 3, 1.1), (0.1, 8, 0.3)])
                if t < crest:
                    # The foot of the far mountains, in haze.
                    colour = mix(FAR, SKY_LOW, 0.25 + 0.5 * t)
                else:
                    colour = mix(NEAR, NEAR_DARK, (t - crest) / max(0.05, 1 - crest))
            else:
                # The meadow, striped with darker grass.
                stripe = 0.5 + 0.5 * math.sin(2 * math.pi * (16 * c / W) + 6 * t)
                colour = mix(MEADOW, MEADOW_DARK, stripe * 0.6 + t * 0.4)
            # The picture wraps vertically too: the last rows match the first,
            # so filtering at the top edge does not pull the meadow into the sky.
            if r >= H - 2:
                colour = SKY_TOP
            px += bytes(colour) + b'\xff'
    return png_bytes(W, H, px)


def glow():
    n = 128
    px = bytearray()
    for r in range(n):
        for c in range(n):
            d = math.hypot((c + 0.5 - n / 2) / (n / 2), (r + 0.5 - n / 2) / (n / 2))
            a = max(0.0, 1.0 - d) ** 2
            px += bytes((255, 236, 180, int(round(255 * a))))
    return png_bytes(n, n, px)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--out', default=os.path.join(here, '..', '..', 'assets'))
    parser.add_argument('--check', action='store_true', help='fail when a committed picture differs')
    args = parser.parse_args()
    files = {'pictures/testbg.png': backdrop(), 'pictures/light.png': glow()}
    status = 0
    for name, data in files.items():
        path = os.path.join(args.out, name)
        if args.check:
            with open(path, 'rb') as f:
                if f.read() != data:
                    print(f'{name} differs from what make_backdrop.py makes', file=sys.stderr)
                    status = 1
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
    return status


if __name__ == '__main__':
    sys.exit(main())

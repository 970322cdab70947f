#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the desktop icons from the game's own bird model.

The bird (wing raised, as make_models.py draws it) stands on a rounded tile
of sky, each voxel a small cube seen from the upper right with the chunk
mesher's face shades. One list of polygons makes both the scalable icon and
the pictures, so they show the same thing:

  dist/icons/pipwhirl.svg          scalable
  dist/icons/pipwhirl-NNN.png      48, 128 and 256 pixels square

  make_icons.py              write the files
  make_icons.py --out DIR    write them somewhere else
  make_icons.py --check      compare with the files on disk, exit 1 on a difference

Standard library only; PNGs use stored deflate blocks, so running the script
twice gives the same bytes anywhere.
"""

import argparse
import os
import sys

from voxel_kit import hexc, loaded_colour, mix, png_bytes, scale
import make_models

SIZES = (48, 128, 256)
SUPERSAMPLE = 4          # samples per pixel side for smooth edges

# The icon lives in a unit square; the bird's 16 x 16 voxels fill most of it.
VOXEL = 0.046            # side of one voxel
DEPTH = 0.35             # how far a voxel's top and right faces reach, in voxels
TILE_MARGIN = 0.04
TILE_RADIUS = 0.18
SKY_TOP, SKY_BOTTOM = hexc('8fd3ff'), hexc('3f8ee8')
TILE_EDGE = hexc('2f6fc0')
HILL = hexc('5cc94a')


def tile_polygons():
    """The sky tile: a rounded square as one polygon per horizontal band, so
    the gradient needs nothing but flat fills."""
    import math
    bands = 24
    m, r = TILE_MARGIN, TILE_RADIUS
    polys = []

    def half_width(y):
        # Inner edge distance of the rounded square at height y.
        top, bottom = m + r, 1 - m - r
        if y < top:
            dy = top - y
        elif y > bottom:
            dy = y - bottom
        else:
            return 0.5 - m
        dy = min(dy, r)
        return 0.5 - m - r + math.sqrt(max(0.0, r * r - dy * dy))

    def outline(y0, y1, steps=6):
        left, right = [], []
        for i in range(steps + 1):
            y = y0 + (y1 - y0) * i / steps
            w = half_width(y)
            left.append((0.5 - w, y))
            right.append((0.5 + w, y))
        return left + right[::-1]

    # A darker rim first, then the bands inside it.
    polys.append((outline(m, 1 - m, 48), TILE_EDGE))
    inner = 0.012
    y0 = m + inner
    for i in range(bands):
        a = y0 + (1 - 2 * y0) * i / bands
        b = y0 + (1 - 2 * y0) * (i + 1) / bands
        c = mix(SKY_TOP, SKY_BOTTOM, (i + 0.5) / bands)
        pts = [(0.5 + (x - 0.5) * (1 - 2 * inner / (1 - 2 * m)), y) for x, y in outline(a, b)]
        polys.append((pts, c))
    # A strip of hill voxels along the bottom, inside the tile.
    hill_top = 0.80
    for i in range(10):
        x0 = 0.1 + i * 0.08
        h = hill_top + 0.03 * ((i * 7) % 3)
        x1 = x0 + 0.08
        bottom = 1 - m - 0.06
        polys.append(([(x0, h), (x1, h), (x1, bottom), (x0, bottom)], scale(HILL, 1.0 - 0.08 * (i % 2))))
    return polys


def bird_polygons():
    """The bird's visible faces, back to front, as (points, colour)."""
    bird = make_models.make_bird('vxl_bird1', make_models.BIRD_WING_UP)
    w, h, _ = bird.size
    vox = {(x, y): loaded_colour(bird, c) for (x, y, z), c in bird.vox.items()}
    s = VOXEL
    k = s * DEPTH
    ox = 0.5 - w * s / 2 - k / 2
    oy = 0.5 + h * s / 2 - 0.02

    def p(x, y, back):
        # Model y goes up, picture y down; the back plane sits up and right.
        return (ox + x * s + back * k, oy - y * s - back * k)

    polys = []
    for y in range(h):
        for x in range(w - 1, -1, -1):
            c = vox.get((x, y))
            if not c:
                continue
            if (x + 1, y) not in vox:
                polys.append(([p(x + 1, y, 0), p(x + 1, y, 1), p(x + 1, y + 1, 1), p(x + 1, y + 1, 0)],
                              scale(c, 28 / 35.0)))
            if (x, y + 1) not in vox:
                polys.append(([p(x, y + 1, 0), p(x + 1, y + 1, 0), p(x + 1, y + 1, 1), p(x, y + 1, 1)],
                              scale(c, 32 / 35.0)))
    for (x, y), c in vox.items():
        polys.append(([p(x, y, 0), p(x + 1, y, 0), p(x + 1, y + 1, 0), p(x, y + 1, 0)], c))
    return polys


def icon_polygons():
    return tile_polygons() + bird_polygons()


# --------------------------------------------------------------------------
# Writers

def svg_bytes(polys):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n',
           '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">\n',
           '<title>Pipwhirl</title>\n']
    for pts, c in polys:
        d = ' '.join('%s,%s' % (fmt(x * 256), fmt(y * 256)) for x, y in pts)
        out.append('<polygon points="%s" fill="#%02x%02x%02x"/>\n' % (d, c[0], c[1], c[2]))
    out.append('</svg>\n')
    return ''.join(out).encode('ascii')


def fmt(v):
    return ('%.2f' % v).rstrip('0').rstrip('.')


def raster(polys, size):
    """RGBA pixels: each polygon filled by scanline at SUPERSAMPLE x the size,
    then averaged down (coverage becomes alpha outside the tile)."""
    n = size * SUPERSAMPLE
    rgb = [None] * (n * n)
    for pts, c in polys:
        sp = [(x * n, y * n) for x, y in pts]
        ys = [y for _, y in sp]
        for row in range(max(0, int(min(ys))), min(n, int(max(ys)) + 1)):
            cy = row + 0.5
            xs = []
            for i in range(len(sp)):
                (ax, ay), (bx, by) = sp[i], sp[(i + 1) % len(sp)]
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                start = max(0, int(a + 0.5))
                end = min(n, int(b + 0.5))
                base = row * n
                for col in range(start, end):
                    rgb[base + col] = c
    px = bytearray(size * size * 4)
    area = SUPERSAMPLE * SUPERSAMPLE
    for y in range(size):
        for x in range(size):
            r = g = b = cover = 0
            for sy in range(SUPERSAMPLE):
                base = (y * SUPERSAMPLE + sy) * n + x * SUPERSAMPLE
                for sx in range(SUPERSAMPLE):
                    c = rgb[base + sx]
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        cover += 1
            i = (y * size + x) * 4
            if cover:
                px[i:i + 4] = bytes((r // cover, g // cover, b // cover, cover * 255 // area))
    return px


def build_files():
    polys = icon_polygons()
    files = {'pipwhirl.svg': svg_bytes(polys)}
    for size in SIZES:
        files['pipwhirl-%d.png' % size] = png_bytes(size, size, raster(polys, size))
    return files


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description='Builds the desktop icons from the bird model.')
    ap.add_argument('--out', default=os.path.join(repo, 'dist', 'icons'), help='icon directory')
    ap.add_argument('--check', action='store_true', help='compare with the files on disk instead of writing')
    args = ap.parse_args(argv)

    files = build_files()
    if args.check:
        bad = []
        for name, data in sorted(files.items()):
            try:
                with open(os.path.join(args.out, name), 'rb') as f:
                    if f.read() != data:
                        bad.append(name + ' differs (run tools/assets/make_icons.py)')
            except OSError:
                bad.append(name + ' missing (run tools/assets/make_icons.py)')
        for b in bad:
            print(b, file=sys.stderr)
        return 1 if bad else 0

    os.makedirs(args.out, exist_ok=True)
    for name, data in sorted(files.items()):
        path = os.path.join(args.out, name)
        with open(path + '.tmp', 'wb') as f:
            f.write(data)
        os.replace(path + '.tmp', path)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

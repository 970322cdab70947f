#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the game's voxel models and terrain colour tables.

Writes into the data directory (default: <repo>/assets):
  hillcol1.png, tunnelcol1.png      256 x 1 colour tables read by height
  models/*.png                      one-voxel-thick models (bird, coin, logo outline)
  models/*.vox                      palette-indexed models with depth

The game finds the models by name through the <voxels> group of assets/res.xml;
a new model needs an item there too.

Everything is drawn here from code and small pixel grids, with no randomness
beyond a fixed integer hash, so running the script twice gives the same bytes.
Only the Python 3 standard library is used; PNGs are written with stored
(uncompressed) deflate blocks so the bytes do not depend on the zlib build.

  make_models.py                 write the files into assets/
  make_models.py --out DIR       write them somewhere else
  make_models.py --check         compare with the files on disk, exit 1 on a difference
  make_models.py --preview DIR   also write front/side/top/oblique pictures and a
                                 landscape mock-up to look at
"""

import argparse
import os
import sys

from voxel_kit import (Model, hexc, mix, model_filename, model_png_bytes, model_vox_bytes,
                       noise, png_bytes, ramp, scale)
import voxel_preview

# The shared palette: every model takes its colours from here so the world
# reads as one set.
PAL = {
    'outline':     hexc('3d1f2b'),
    'bird':        hexc('f2553c'),
    'bird_light':  hexc('ff8a5c'),
    'bird_dark':   hexc('c23a2e'),
    'belly':       hexc('ffe3ad'),
    'belly_dark':  hexc('f5c98a'),
    'wing':        hexc('ff9a3c'),
    'wing_light':  hexc('ffd27a'),
    'beak':        hexc('ffc22e'),
    'beak_dark':   hexc('f08a1c'),
    'eye_white':   hexc('ffffff'),
    'eye':         hexc('1c1424'),
    'gold':        hexc('ffc83d'),
    'gold_light':  hexc('fff09a'),
    'gold_dark':   hexc('e0901a'),
    'gold_rim':    hexc('b86a12'),
    'petal_pink':  hexc('ff4fa3'),
    'petal_light': hexc('ff9ccf'),
    'petal_dark':  hexc('d9338a'),
    'pollen':      hexc('ffd43b'),
    'pollen_dark': hexc('f0a020'),
    'stem':        hexc('3fae3a'),
    'stem_dark':   hexc('2b8a2e'),
    'leaf':        hexc('5cc94a'),
    'daisy':       hexc('ffffff'),
    'daisy_shade': hexc('e6e8f5'),
    'bell':        hexc('8a7bff'),
    'bell_light':  hexc('b6adff'),
    'bell_dark':   hexc('6456e0'),
    'cap':         hexc('e8382e'),
    'cap_light':   hexc('ff6a55'),
    'cap_dark':    hexc('b5241f'),
    'spot':        hexc('fff6e8'),
    'stalk':       hexc('f7e6c4'),
    'stalk_dark':  hexc('dcc49a'),
    'gill':        hexc('c9a67a'),
    'bomb':        hexc('2e3350'),
    'bomb_light':  hexc('59618f'),
    'bomb_shine':  hexc('a9b3e6'),
    'bomb_dark':   hexc('1c1f33'),
    'fuse':        hexc('9a6a3a'),
    'spark':       hexc('ffe14a'),
    'spark_hot':   hexc('ff8a1f'),
    'flag':        hexc('ff3d4a'),
    'flag_dark':   hexc('c92a3a'),
    'flag_star':   hexc('ffe14a'),
    'pole':        hexc('f4f4f8'),
    'pole_shade':  hexc('c8cad8'),
    'pole_dark':   hexc('9a9db2'),
    'stone':       hexc('a7a2b8'),
    'stone_light': hexc('cdc8dc'),
    'stone_dark':  hexc('77728c'),
    'mortar':      hexc('5e5870'),
    'moss':        hexc('5cbf45'),
    'moss_light':  hexc('8fdc5c'),
    'logo_top':    hexc('fff27a'),
    'logo_mid':    hexc('ffc530'),
    'logo_bottom': hexc('ff7a1f'),
    'logo_shine':  hexc('ffffff'),
    'logo_line':   hexc('3b2466'),
}

# --------------------------------------------------------------------------
# Colour tables. The landscape picks entry 255 - ((y * 10 mod 256) | jitter)
# with a 5-bit jitter, so entry 255 is ground level, each terrain layer moves
# ten entries down, and each aligned block of 32 entries is one band whose
# inner variation gives the random speckle of the voxels.
#
# The front layer of the terrain shows its colours OR-ed with 0x52AA52. That
# keeps only some bits of each component, so a band whose entries straddle
# 0x80 in red or blue, or a multiple of 0x40 in green, would flicker between
# two far-apart colours at the front. front_steady() pulls each band to one
# side of those steps; what is left of the speckle stays as texture.

FRONT_STEP = (0x80, 0x40, 0x80)


def front_steady(table):
    out = list(table)
    for band in range(0, 256, 32):
        entries = out[band:band + 32]
        fixed = [list(c) for c in entries]
        for ch, step in enumerate(FRONT_STEP):
            blocks = [c[ch] // step for c in entries]
            keep = max(set(blocks), key=lambda k: (blocks.count(k), k))
            for c in fixed:
                c[ch] = min(max(c[ch], keep * step), keep * step + step - 1)
        out[band:band + 32] = [tuple(c) for c in fixed]
    return out


def band_table(stops, speckle, seed, strata=0.0):
    table = []
    for i in range(256):
        t = (255 - i) / 255.0               # 0 at the ground, 1 about 25 voxels up
        base = ramp(stops, t)
        if strata:
            base = scale(base, 1.0 + strata * (1 if (i // 32) % 2 else -1))
        n = noise(seed, i)
        table.append(scale(base, 1.0 + speckle * n))
    return front_steady(table)


def hill_table():
    """Surface colours: the top voxel of every column and the back layers.
    Lush green low down, sunny yellow-green on the high hills."""
    stops = [
        (0.00, hexc('2f9a3a')),
        (0.25, hexc('44b53a')),
        (0.50, hexc('62c83c')),
        (0.75, hexc('8ad84a')),
        (0.92, hexc('b4e45e')),
        (1.00, hexc('d6ec80')),
    ]
    return band_table(stops, 0.06, 11)


def tunnel_table():
    """Soil under the grass, seen where the corridor cuts the hills, in
    alternating strata: dark loam at the bottom, sandy soil high up. At the
    front (OR-ed with 0x52AA52) the same entries read as a green slope that
    pales towards lime with height: red crosses 0x80 and green 0x40 once each,
    so the front brightens in two clean steps."""
    stops = [
        (0.00, hexc('622a12')),
        (0.20, hexc('6e3414')),
        (0.34, hexc('6e4816')),
        (0.60, hexc('785420')),
        (0.66, hexc('8c5c24')),
        (1.00, hexc('a06c30')),
    ]
    return band_table(stops, 0.05, 23, strata=0.06)


def table_png_bytes(table):
    px = bytearray()
    for c in table:
        px += bytes((c[0], c[1], c[2], 255))
    return png_bytes(len(table), 1, px)


# --------------------------------------------------------------------------
# Bird: 16 x 16 x 1, facing right (the flight direction). The game turns the
# bird about (7, 5) and bursts it away from that point, so the body sits
# around it; a notch in the underside, between the tail and the round chest,
# leaves (7, 5) itself empty (a voxel there would have no direction to fly).

BIRD_LEGEND = {
    'O': PAL['outline'], 'r': PAL['bird'], 'l': PAL['bird_light'], 'd': PAL['bird_dark'],
    'b': PAL['belly'], 'B': PAL['belly_dark'], 'w': PAL['wing'], 'W': PAL['wing_light'],
    't': PAL['wing'],
    'y': PAL['beak'], 'Y': PAL['beak_dark'], 'e': PAL['eye_white'], 'k': PAL['eye'],
}

BIRD_BODY = [
    # 0123456789abcdef
    '................',  # 15
    '................',  # 14
    '................',  # 13
    '.......OOOOO....',  # 12
    '.....OOlllllO...',  # 11
    '....OllrrrrreeO.',  # 10
    'OO.OlrrrrrrekrO.',  # 9
    'OtOrrrrrrrrekrO.',  # 8
    'OttOrrrrrrrrrOyy',  # 7
    '.OttrrrOrrbbbbYY',  # 6
    '..OOOOO.rbbbbbO.',  # 5
    '........ObbbbO..',  # 4
    '.........OOOO...',  # 3
    '................',  # 2
    '................',  # 1
    '................',  # 0
]

# Wing raised (first frame) and lowered (second frame), drawn over the body.
BIRD_WING_UP = [
    '.OOO............',  # 14
    '.OWWOO..........',  # 13
    '..OWwwO.........',  # 12
    '..OWwwwO........',  # 11
    '...OWwwwO.......',  # 10
    '....OWwwO.......',  # 9
    '.....OOO........',  # 8
]

BIRD_WING_DOWN = [
    '....OOOOOO......',  # 9
    '...OWWWWwwO.....',  # 8
    '...OWwwwwO......',  # 7
    '..OWwwwwO.......',  # 6
    '.OWwwwO.........',  # 5
    '.OwwwO..........',  # 4
    '.OwwO...........',  # 3
    '.OOO............',  # 2
]


def make_bird(name, wing):
    m = Model(name, 16, 16, 1, 'png')
    m.grid(BIRD_BODY, BIRD_LEGEND)
    top = 14 if wing is BIRD_WING_UP else 9
    m.grid(wing, BIRD_LEGEND, y0=top - len(wing) + 1)
    # The burst pushes voxels away from (7, 5); one sitting on it would have no direction.
    assert m.get(7, 5, 0) is None, name
    return m


# --------------------------------------------------------------------------
# Coin: 11 x 11 x 1, a round gold coin with a rim, a shine and a stamped mark.

def make_coin():
    m = Model('vxl_coin', 11, 11, 1, 'png')
    cx = cy = 5
    for y in range(11):
        for x in range(11):
            dx, dy = x - cx, y - cy
            r2 = dx * dx + dy * dy
            if r2 > 30:
                continue
            if r2 > 20:
                c = PAL['gold_rim']
            elif r2 > 13:
                c = PAL['gold_dark'] if dx + dy < 0 else PAL['gold']
            else:
                c = PAL['gold']
            m.set(x, y, 0, c)
    # Stamped mark: a small upright bar, with a shine at the upper left.
    for y in range(3, 8):
        m.set(5, y, 0, PAL['gold_dark'])
    for (x, y) in ((2, 7), (3, 8), (3, 7), (2, 6)):
        m.set(x, y, 0, PAL['gold_light'])
    m.set(6, 7, 0, PAL['gold_light'])
    return m


# --------------------------------------------------------------------------
# Flowers. 3 deep: the middle layer carries the full shape, the outer layers
# the inner part, so petals and blossoms look rounded from the side.

def rounded_extrude(m, rows, legend, y0=None, thin=''):
    """Draws rows into z = 1 and their inner part into z = 0 and z = 2.
    Characters listed in thin stay one voxel deep."""
    m.grid(rows, legend, z=1, y0=y0)
    h = len(rows)
    base = m.size[1] - h if y0 is None else y0

    def solid(r, c):
        return 0 <= r < h and 0 <= c < len(rows[r]) and rows[r][c] in legend

    for r, row in enumerate(rows):
        for c, ch in enumerate(row):
            if ch not in legend or ch in thin:
                continue
            if all(solid(r + dr, c + dc) for dr, dc in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                y = base + h - 1 - r
                shade = scale(legend[ch], 0.92)
                m.set(c, y, 0, shade)
                m.set(c, y, 2, legend[ch])


def make_blume1():
    """The flower pickup: a big pink blossom on a stem, 9 x 14 x 3. Its centre
    voxel (4, 7, 1) is on the stem, the part the game relabels."""
    m = Model('blume1', 9, 14, 3, 'vox')
    legend = {'p': PAL['petal_pink'], 'P': PAL['petal_light'], 'q': PAL['petal_dark'],
              'c': PAL['pollen'], 'C': PAL['pollen_dark']}
    blossom = [
        # 012345678
        '...pPp...',  # 13
        '.pPpPpPp.',  # 12
        'pPpcccpPp',  # 11
        'pppcCcppp',  # 10
        'qppcccppq',  # 9
        '.qpppppq.',  # 8
        '...qpq...',  # 7
    ]
    rounded_extrude(m, blossom, legend, y0=7)
    green = {'s': PAL['stem'], 'S': PAL['stem_dark'], 'L': PAL['leaf']}
    stem = [
        '....s....',  # 6  (under the blossom; (4, 7) is the blossom's bottom)
        '.LL.s....',  # 5
        '..LLs....',  # 4
        '....sLL..',  # 3
        '....sLLL.',  # 2
        '....S....',  # 1
        '....S....',  # 0
    ]
    m.grid(stem, green, z=1, y0=0)
    return m


def make_blume2():
    """Decoration: a white daisy, 7 x 9 x 3."""
    m = Model('blume2', 7, 9, 3, 'vox')
    legend = {'w': PAL['daisy'], 'v': PAL['daisy_shade'], 'c': PAL['pollen'], 'C': PAL['pollen_dark']}
    head = [
        '..w.w..',  # 8
        '.wvwvw.',  # 7
        'wvcCcvw',  # 6
        '.wccCw.',  # 5
        '..wvw..',  # 4
    ]
    rounded_extrude(m, head, legend, y0=4)
    green = {'s': PAL['stem'], 'L': PAL['leaf']}
    m.grid(['...s...', '.L.s...', '..Ls.L.', '...sL..'], green, z=1, y0=0)
    return m


def make_blume3():
    """Decoration: a violet tulip, 7 x 10 x 3."""
    m = Model('blume3', 7, 10, 3, 'vox')
    green = {'s': PAL['stem'], 'S': PAL['stem_dark'], 'L': PAL['leaf']}
    m.grid([
        '...s...',  # 4
        '.L.s...',  # 3
        '.LLs.L.',  # 2
        '..LsLL.',  # 1
        '...S...',  # 0
    ], green, z=1, y0=0)
    cup = {'b': PAL['bell'], 'B': PAL['bell_light'], 'd': PAL['bell_dark']}
    rounded_extrude(m, [
        '.b.B.b.',  # 9
        '.bBbBb.',  # 8
        '.bbbbb.',  # 7
        '.dbbbd.',  # 6
        '..ddd..',  # 5
    ], cup, y0=5)
    return m


# --------------------------------------------------------------------------
# Mushroom pickup: red cap with white spots on a cream stalk, 11 x 11 x 3.

def make_pilz2():
    m = Model('pilz2', 11, 11, 3, 'vox')
    for z in range(3):
        depth = abs(z - 1)          # 0 in the middle layer
        for y in range(11):
            for x in range(11):
                dx = x - 5
                # Cap: a half ellipse from y = 5 up to y = 10.
                if y >= 5:
                    ry = 5.6 - depth * 1.2
                    rx = 5.6 - depth * 1.0
                    if (dx / rx) ** 2 + ((y - 4.6) / ry) ** 2 <= 1.0:
                        light = (y >= 8 and dx < 0)
                        c = PAL['cap_light'] if light else PAL['cap']
                        if y == 5:
                            c = PAL['cap_dark']
                        m.set(x, y, z, c)
                # Stalk.
                elif abs(dx) <= 2 - depth:
                    c = PAL['stalk_dark'] if dx == 2 or y == 4 else PAL['stalk']
                    if y == 4 and depth == 0 and abs(dx) < 2:
                        c = PAL['gill']
                    m.set(x, y, z, c)
    # Spots on the front and a little on the sides.
    for (x, y) in ((2, 7), (3, 7), (2, 8), (5, 9), (6, 9), (5, 10), (8, 7), (8, 6), (7, 7)):
        for z in range(3):
            if m.get(x, y, z) is not None and (z == 2 or m.get(x, y, z + 1) is None):
                m.set(x, y, z, PAL['spot'])
    # Eyes on the stalk give the pickup some character.
    m.set(4, 2, 2, PAL['eye'])
    m.set(6, 2, 2, PAL['eye'])
    return m


# --------------------------------------------------------------------------
# Bomb pickup: a dark round bomb with a shine, a fuse and a spark, 11 x 13 x 3.

def make_bomb():
    m = Model('bomb', 11, 13, 3, 'vox')
    cx, cy = 5.0, 4.6
    for z in range(3):
        depth = abs(z - 1)
        r = 5.3 - depth * 1.3
        for y in range(10):
            for x in range(11):
                dx, dy = x - cx, y - cy
                if dx * dx + dy * dy <= r * r:
                    c = PAL['bomb']
                    if dx - dy > 3.5:
                        c = PAL['bomb_dark']
                    elif dx - dy < -3.0:
                        c = PAL['bomb_light']
                    m.set(x, y, z, c)
    for (x, y) in ((2, 6), (3, 7), (2, 5)):
        m.set(x, y, 2, PAL['bomb_shine'])
    # Cap and fuse.
    for x in (4, 5, 6):
        m.set(x, 10, 1, PAL['bomb_light'])
    m.set(5, 10, 0, PAL['bomb_light'])
    m.set(5, 10, 2, PAL['bomb_light'])
    for (x, y) in ((6, 11), (7, 11)):
        m.set(x, y, 1, PAL['fuse'])
    # Spark.
    m.set(8, 12, 1, PAL['spark'])
    m.set(9, 12, 1, PAL['spark_hot'])
    m.set(8, 11, 1, PAL['spark_hot'])
    m.set(9, 11, 1, PAL['spark'])
    m.set(10, 12, 1, PAL['spark'])
    m.set(7, 12, 1, PAL['spark'])
    return m


# --------------------------------------------------------------------------
# Checkpoint flag and pole. The pole is stamped in pieces of 8 every 8 voxels
# at x - 2, z - 1 (4 wide, 3 deep); the flag at x - 1, z + 1, so its cloth
# begins at column 3, just right of the pole.

def make_flagpole():
    m = Model('flagpole', 4, 8, 3, 'vox')
    for z in range(3):
        for y in range(8):
            for x in range(4):
                edge = x in (0, 3) and z in (0, 2)
                if edge:
                    continue            # rounded corners
                c = PAL['pole']
                if x == 3 or z == 0:
                    c = PAL['pole_shade']
                if x == 0 and z != 2:
                    c = PAL['pole_shade']
                if y in (0, 4) and x == 3:
                    c = PAL['pole_dark']
                m.set(x, y, z, c)
    return m


FLAG_STAR = [
    '....#....',
    '...###...',
    '#########',
    '.#######.',
    '..#####..',
    '..##.##..',
    '.##...##.',
]

# Vertical offset of each cloth column: a soft wave along the flag.
FLAG_WAVE = (0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0)


def make_flag():
    m = Model('flag', 23, 16, 2, 'vox')
    cloth_w, cloth_h = 20, 11
    sx, sy = 5, 2                       # star position on the cloth
    for cx in range(cloth_w):
        x = 3 + cx
        wave = FLAG_WAVE[cx]
        # Where the cloth turns towards the light it is brighter.
        turn = FLAG_WAVE[min(cx + 1, cloth_w - 1)] - wave
        base = PAL['flag']
        if turn > 0:
            base = mix(base, hexc('ffffff'), 0.12)
        elif turn < 0:
            base = mix(base, PAL['flag_dark'], 0.6)
        for cy in range(cloth_h):
            # The free end is cut into a swallowtail.
            if cx >= 17 and abs(cy - 5) <= cx - 17:
                continue
            c = base
            r = cloth_h - 1 - cy - sy
            col = cx - sx
            if 0 <= r < len(FLAG_STAR) and 0 <= col < len(FLAG_STAR[0]) and FLAG_STAR[r][col] == '#':
                c = PAL['flag_star']
            y = 4 + cy + wave
            m.set(x, y, 1, c)
            m.set(x, y, 0, scale(c, 0.85))
    # Rings that hold the cloth to the pole.
    for y in (5, 13):
        m.set(2, y, 0, PAL['pole_dark'])
        m.set(2, y, 1, PAL['pole_dark'])
    return m


# --------------------------------------------------------------------------
# Tunnel blocks: 8 x 8 x 8 cubes of stone, stamped as floor and ceiling of a
# tunnel. block2 is the rarer mossy one.

BLOCK_CRACK = ((2, 5), (3, 4), (3, 3), (4, 2), (5, 2))


def make_block(name, mossy):
    m = Model(name, 8, 8, 8, 'vox')
    for z in range(8):
        for y in range(8):
            for x in range(8):
                # One bevelled stone: lit top and left rims, shaded bottom and
                # right rims, a speckled face.
                c = scale(PAL['stone'], 1.0 + 0.07 * noise(5, x, y, z))
                if y == 7 or x == 0 and z == 7:
                    c = PAL['stone_light']
                if (y == 0 or x == 7) and z == 7:
                    c = PAL['stone_dark']
                if mossy:
                    if y == 7:
                        c = PAL['moss'] if noise(9, x, z) > -0.5 else PAL['moss_light']
                    elif y == 6 and noise(13, x, z) > -0.2:
                        c = PAL['moss']
                    elif y >= 3 and z == 7 and noise(17, x, y) > 0.45:
                        c = PAL['moss']
                m.set(x, y, z, c)
    crack = BLOCK_CRACK if not mossy else tuple((7 - x, y) for x, y in BLOCK_CRACK)
    for (x, y) in crack:
        m.set(x, y, 7, PAL['mortar'])
    return m


# --------------------------------------------------------------------------
# Title logo: "PIPWHIRL" in chunky voxel letters (vxl_text1, 2 deep) and its
# outline (vxl_text2, 1 deep). Both are stamped at the same place, the outline
# first, so the letters stand out in front of it.

LETTERS = {
    'P': [
        '#######.',
        '########',
        '###..###',
        '###..###',
        '###..###',
        '########',
        '#######.',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
    ],
    'I': [
        '#######',
        '#######',
        '..###..',
        '..###..',
        '..###..',
        '..###..',
        '..###..',
        '..###..',
        '..###..',
        '#######',
        '#######',
    ],
    'W': [
        '###.....###',
        '###.....###',
        '###.....###',
        '###.....###',
        '###..#..###',
        '###.###.###',
        '###.###.###',
        '###########',
        '###########',
        '.####.####.',
        '..##...##..',
    ],
    'H': [
        '###..###',
        '###..###',
        '###..###',
        '###..###',
        '########',
        '########',
        '###..###',
        '###..###',
        '###..###',
        '###..###',
        '###..###',
    ],
    'R': [
        '#######.',
        '########',
        '###..###',
        '###..###',
        '###..###',
        '#######.',
        '#######.',
        '###.###.',
        '###..###',
        '###..###',
        '###..###',
    ],
    'L': [
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '###.....',
        '########',
        '########',
    ],
}

LOGO_TEXT = 'PIPWHIRL'
LETTER_H = 11
LOGO_GAP = 2
# Each letter bobs up or down by one voxel for a livelier line.
LOGO_BOB = (1, 0, 1, 0, 1, 0, 1, 0)


def logo_layout():
    """Solid letter cells {(x, y): (letter index, row from top)} in logo space
    (outline margin of one voxel on each side; one extra row for the bob)."""
    cells = {}
    x = 1
    for i, ch in enumerate(LOGO_TEXT):
        rows = LETTERS[ch]
        base = 2 + LOGO_BOB[i]          # bottom row of the letter
        for r, row in enumerate(rows):
            for c, px in enumerate(row):
                if px == '#':
                    cells[(x + c, base + LETTER_H - 1 - r)] = (i, r)
        x += len(rows[0]) + LOGO_GAP
    width = x - LOGO_GAP + 1
    return cells, width


def logo_colour(row, x):
    t = row / float(LETTER_H - 1)
    c = ramp([(0.0, PAL['logo_top']), (0.45, PAL['logo_mid']), (1.0, PAL['logo_bottom'])], t)
    if row == 0:
        c = mix(c, PAL['logo_shine'], 0.55)
    return c


def make_logo():
    cells, width = logo_layout()
    text1 = Model('vxl_text1', width, 16, 2, 'vox')
    for (x, y), (_, row) in cells.items():
        c = logo_colour(row, x)
        text1.set(x, y, 1, c)
        text1.set(x, y, 0, scale(c, 0.85))
    text2 = Model('vxl_text2', width, 16, 1, 'png')
    for (x, y) in cells:
        # Outline one voxel around the letters, with a drop shadow one more
        # voxel down and to the right.
        for dx in (-1, 0, 1, 2):
            for dy in (-2, -1, 0, 1):
                if dx == 2 and dy == 1:
                    continue
                if (dx == 2 or dy == -2) and not (dx >= 0 and dy <= 0):
                    continue
                p = (x + dx, y + dy)
                if p not in cells:
                    text2.set(p[0], p[1], 0, PAL['logo_line'])
    return text1, text2


# --------------------------------------------------------------------------

def all_models():
    text1, text2 = make_logo()
    return [
        make_bird('vxl_bird1', BIRD_WING_UP),
        make_bird('vxl_bird2', BIRD_WING_DOWN),
        make_blume2(),
        make_blume3(),
        make_blume1(),
        make_coin(),
        make_flag(),
        make_flagpole(),
        make_pilz2(),
        make_bomb(),
        make_block('block1', False),
        make_block('block2', True),
        text1,
        text2,
    ]


def build_files():
    """{relative path: bytes} of everything the script produces."""
    files = {
        'hillcol1.png': table_png_bytes(hill_table()),
        'tunnelcol1.png': table_png_bytes(tunnel_table()),
    }
    models = all_models()
    for m in models:
        files[model_filename(m)] = model_png_bytes(m) if m.fmt == 'png' else model_vox_bytes(m)
    return files, models


# --------------------------------------------------------------------------

def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    ap = argparse.ArgumentParser(description='Builds the voxel models and colour tables.')
    ap.add_argument('--out', default=os.path.join(repo, 'assets'), help='data directory')
    ap.add_argument('--check', action='store_true',
                    help='compare with the files in the data directory instead of writing')
    ap.add_argument('--preview', metavar='DIR', help='also write preview pictures to DIR')
    args = ap.parse_args(argv)

    files, models = build_files()
    if args.check:
        bad = []
        for rel, data in sorted(files.items()):
            path = os.path.join(args.out, rel)
            try:
                with open(path, 'rb') as f:
                    if f.read() != data:
                        bad.append(rel + ' differs')
            except OSError:
                bad.append(rel + ' missing')
        for b in bad:
            print(b, file=sys.stderr)
        return 1 if bad else 0

    for rel, data in sorted(files.items()):
        path = os.path.join(args.out, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        tmp = path + '.tmp'
        with open(tmp, 'wb') as f:
            f.write(data)
        os.replace(tmp, path)
    if args.preview:
        voxel_preview.write_previews(args.preview, models, hill_table(), tunnel_table())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

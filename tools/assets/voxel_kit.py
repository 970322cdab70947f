# SPDX-License-Identifier: GPL-3.0-or-later
"""Voxel model building blocks for the asset scripts: colour helpers, a
model in the engine's axes, and writers for the two model file formats the
engine reads (one-voxel-thick PNG slices and palette-indexed .vox boxes).

Standard library only. PNGs use stored deflate blocks so the bytes do not
depend on the zlib build that wrote them.
"""

import struct
import zlib


# --------------------------------------------------------------------------
# Colours

def hexc(s):
    s = s.lstrip('#')
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def scale(c, f):
    return tuple(max(0, min(255, int(round(v * f)))) for v in c)


def ramp(stops, t):
    """Piecewise linear colour ramp; stops are (position, colour) sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


def hash32(*values):
    """Small integer hash for texture noise (deterministic everywhere)."""
    h = 0x811C9DC5
    for v in values:
        h ^= v & 0xFFFFFFFF
        h = (h * 0x01000193) & 0xFFFFFFFF
        h ^= h >> 15
        h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
        h ^= h >> 12
    return h


def noise(*values):
    """Value in [-1, 1) from the hash."""
    return (hash32(*values) & 0xFFFF) / 32768.0 - 1.0


# --------------------------------------------------------------------------
# Voxel model in the engine's axes: x to the right, y up, z towards the viewer.

class Model:
    def __init__(self, name, w, h, d, fmt):
        self.name = name
        self.size = (w, h, d)
        self.fmt = fmt          # 'png' (one voxel deep) or 'vox'
        self.vox = {}

    def inside(self, x, y, z):
        w, h, d = self.size
        return 0 <= x < w and 0 <= y < h and 0 <= z < d

    def set(self, x, y, z, c):
        if self.inside(x, y, z):
            self.vox[(x, y, z)] = c

    def get(self, x, y, z):
        return self.vox.get((x, y, z))

    def clear(self, x, y, z):
        self.vox.pop((x, y, z), None)

    def grid(self, rows, legend, z=0, x0=0, y0=None, zs=None):
        """Draws a pixel grid (rows top to bottom) into layer z, or into every
        layer listed in zs. Characters missing from the legend are empty."""
        if y0 is None:
            y0 = self.size[1] - len(rows)
        layers = zs if zs is not None else [z]
        for r, row in enumerate(rows):
            y = y0 + len(rows) - 1 - r
            for c, ch in enumerate(row):
                col = legend.get(ch)
                if col is None:
                    continue
                for zz in layers:
                    self.set(x0 + c, y, zz, col)


def model_filename(m):
    return 'models/%s.%s' % (m.name, m.fmt)


# --------------------------------------------------------------------------
# File writers

def png_bytes(width, height, rgba):
    """RGBA8 PNG, no filter, stored deflate blocks (byte-for-byte reproducible)."""
    raw = bytearray()
    for r in range(height):
        raw.append(0)
        raw += rgba[r * width * 4:(r + 1) * width * 4]
    # zlib stream: header, stored blocks of at most 65535 bytes, Adler-32.
    z = bytearray(b'\x78\x01')
    pos = 0
    n = len(raw)
    while True:
        chunk = raw[pos:pos + 65535]
        pos += len(chunk)
        final = 1 if pos >= n else 0
        z += struct.pack('<BHH', final, len(chunk), len(chunk) ^ 0xFFFF)
        z += chunk
        if final:
            break
    z += struct.pack('>I', zlib.adler32(bytes(raw)) & 0xFFFFFFFF)

    def chunk(tag, data):
        body = tag + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)

    out = bytearray(b'\x89PNG\r\n\x1a\n')
    out += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    out += chunk(b'IDAT', bytes(z))
    out += chunk(b'IEND', b'')
    return bytes(out)


def model_png_bytes(m):
    """A one-voxel-thick model as the loader reads it: pixel (c, r) is voxel
    (c, h - 1 - r, 0); solid voxels are opaque, empty ones fully transparent."""
    w, h, d = m.size
    assert d == 1, m.name
    px = bytearray(w * h * 4)
    for (x, y, z), c in m.vox.items():
        i = ((h - 1 - y) * w + x) * 4
        px[i:i + 4] = bytes((c[0], c[1], c[2], 255))
    return png_bytes(w, h, px)


def vox6(c):
    """8-bit component to the 0-63 range of the .vox palette (the loader
    multiplies by 4)."""
    return tuple(min(63, (v + 2) // 4) for v in c)


def model_vox_bytes(m):
    """The .vox layout the loader turns into engine axes: a file of size
    (X, Y, Z) = (height, depth, width) whose voxel (fx, fy, fz) becomes
    engine voxel (fz, X - 1 - fx, fy)."""
    w, h, d = m.size
    X, Y, Z = h, d, w
    colours = sorted(set(vox6(c) for c in m.vox.values()))
    assert len(colours) <= 255, '%s uses %d colours' % (m.name, len(colours))
    index = {c: i for i, c in enumerate(colours)}
    data = bytearray([255]) * (X * Y * Z)
    for (x, y, z), c in m.vox.items():
        fx, fy, fz = h - 1 - y, z, x
        data[fx + fy * X + fz * X * Y] = index[vox6(c)]
    pal = bytearray(768)
    for c, i in index.items():
        pal[i * 3:i * 3 + 3] = bytes(c)
    return struct.pack('<III', X, Y, Z) + bytes(data) + bytes(pal)


def loaded_colour(m, c):
    """The colour a voxel has after the engine loaded the model file."""
    if m.fmt == 'vox':
        return tuple(v * 4 for v in vox6(c))
    return c

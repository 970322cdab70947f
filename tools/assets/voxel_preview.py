# SPDX-License-Identifier: GPL-3.0-or-later
"""Pictures of voxel models and a landscape mock-up for people to look at
(front, side, top and oblique views). Not game data."""

import math
import os

from voxel_kit import Model, hash32, loaded_colour, png_bytes, scale


# --------------------------------------------------------------------------
# Previews (for people; not part of the game data)

class Canvas:
    def __init__(self, w, h, bg=(96, 160, 230)):
        self.w, self.h = w, h
        self.px = bytearray(bytes((bg[0], bg[1], bg[2], 255)) * (w * h))

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 4
            self.px[i:i + 3] = bytes(c)

    def rect(self, x0, y0, w, h, c):
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                self.put(x, y, c)

    def poly(self, pts, c):
        """Convex polygon fill by pixel centres."""
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        n = len(pts)
        for y in range(int(min(ys)), int(max(ys)) + 1):
            for x in range(int(min(xs)), int(max(xs)) + 1):
                px, py = x + 0.5, y + 0.5
                sign = 0
                ok = True
                for i in range(n):
                    ax, ay = pts[i]
                    bx, by = pts[(i + 1) % n]
                    cr = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
                    if cr != 0:
                        s = 1 if cr > 0 else -1
                        if sign == 0:
                            sign = s
                        elif s != sign:
                            ok = False
                            break
                if ok:
                    self.put(x, y, c)

    def save(self, path):
        with open(path, 'wb') as f:
            f.write(png_bytes(self.w, self.h, self.px))


def ortho_view(m, axis, s):
    """Front (look along -z), side (from +x, depth to the right) or top (from +y)."""
    w, h, d = m.size
    vox = {k: loaded_colour(m, v) for k, v in m.vox.items()}
    if axis == 'front':
        cw, ch = w, h
        def hit(u, v):
            for z in range(d - 1, -1, -1):
                c = vox.get((u, v, z))
                if c:
                    return scale(c, 1.0 - 0.12 * (d - 1 - z) / max(1, d - 1))
    elif axis == 'side':
        cw, ch = d, h
        def hit(u, v):
            for x in range(w - 1, -1, -1):
                c = vox.get((x, v, u))
                if c:
                    return scale(c, 0.8)
    else:
        cw, ch = w, d
        def hit(u, v):
            for y in range(h - 1, -1, -1):
                c = vox.get((u, y, v))
                if c:
                    return scale(c, 0.91)
    cv = Canvas(cw * s + 2, ch * s + 2)
    for v in range(ch):
        for u in range(cw):
            c = hit(u, v)
            if c:
                # Screen rows go down; model y and top-view z go up/forward.
                sy = (ch - 1 - v) if axis != 'top' else v
                cv.rect(1 + u * s, 1 + sy * s, s, s, c)
    return cv


def oblique_view(m, s):
    """Cabinet projection from the upper right: front, top and right faces
    with the chunk mesher's face shades."""
    w, h, d = m.size
    vox = {k: loaded_colour(m, v) for k, v in m.vox.items()}
    k = s // 2
    cw = w * s + d * k + 4
    chh = h * s + d * k + 4
    cv = Canvas(cw, chh)

    def sc(x, y, z):
        dz = d - z
        return (2 + x * s + dz * k, chh - 2 - (y * s + dz * k))

    for z in range(d):
        for y in range(h):
            for x in range(w):
                c = vox.get((x, y, z))
                if not c:
                    continue
                # Back to front, bottom to top, left to right.
                if (x + 1, y, z) not in vox:
                    cv.poly([sc(x + 1, y, z + 1), sc(x + 1, y, z), sc(x + 1, y + 1, z),
                             sc(x + 1, y + 1, z + 1)], scale(c, 28 / 35.0))
                if (x, y + 1, z) not in vox:
                    cv.poly([sc(x, y + 1, z + 1), sc(x + 1, y + 1, z + 1), sc(x + 1, y + 1, z),
                             sc(x, y + 1, z)], scale(c, 32 / 35.0))
                if (x, y, z + 1) not in vox:
                    cv.poly([sc(x, y, z + 1), sc(x + 1, y, z + 1), sc(x + 1, y + 1, z + 1),
                             sc(x, y + 1, z + 1)], c)
    return cv


def landscape_mock(hill, tunnel, models):
    """A front view of hills made the way the game fills its terrain, with a
    corridor, a tunnel section and a few models, to judge the colours together.
    Not the game's generator; just its colouring rules on made-up heights."""
    W, H = 80, 40
    heights = [10 + 6 * math.sin(x * 0.11) + 3 * math.sin(x * 0.37 + 1) for x in range(W)]
    tunnel_x = range(48, 64)
    for x in tunnel_x:
        heights[x] = 3 + (x % 3)
    corridor = [12 + 4 * math.sin(x * 0.07) for x in range(W)]
    world = {}
    rnd = 1
    for x in range(W):
        for kk in range(-4, 4):
            z = kk + 4
            top = int(heights[x]) - abs(kk) + 1
            for y in range(top, -1, -1):
                rnd = hash32(rnd, x, y, z)
                idx = 255 - (((y * 10) % 256) | (rnd & 31))
                table = hill if y == top or kk in (-4, -3) else tunnel
                c = table[idx]
                if kk >= 3:
                    c = (c[0] | 0x52, c[1] | 0xAA, c[2] | 0x52)
                world[(x, y, z)] = c
    radius = 3
    for x in range(W):
        if x in tunnel_x:
            continue
        cy = max(int(corridor[x]), radius + 1)
        for y in range(cy - radius, cy + radius + 1):
            for z in range(7 - radius, 8):
                world.pop((x, y, z), None)
    blk = {m.name: m for m in models}
    for bx in (56,):
        mid = 14
        for name, by in (('block1', mid + radius), ('block2', mid - radius - 8)):
            b = blk[name]
            for (x, y, z), c in b.vox.items():
                world[(bx + x, by + y, z)] = loaded_colour(b, c)
    S = 8
    cv = Canvas(W * S, H * S)
    for y in range(H):
        for x in range(W):
            for z in range(7, -1, -1):
                c = world.get((x, y, z))
                if c:
                    f = 1.0 - 0.05 * (7 - z)
                    cv.rect(x * S, (H - 1 - y) * S, S, S, scale(c, f))
                    break
    # Detail models at four times the resolution (2 pixels per voxel).
    def stamp(name, tx, ty):
        mm = blk[name]
        w, h, d = mm.size
        for y in range(h):
            for x in range(w):
                for z in range(d - 1, -1, -1):
                    c = mm.get(x, y, z)
                    if c:
                        cv.rect(tx * S + x * 2, (H - ty) * S - (y + 1) * 2, 2, 2,
                                loaded_colour(mm, c))
                        break
    def ground(x):
        return int(heights[x]) - 3 + 1 + 1
    stamp('blume1', 8, ground(8))
    stamp('pilz2', 20, ground(20))
    stamp('bomb', 33, ground(33) + 1)
    stamp('blume2', 4, ground(4) + 2)
    stamp('blume3', 26, ground(26) + 2)
    stamp('blume2', 40, ground(40) + 2)
    for i, x in enumerate((14, 18, 22)):
        stamp('vxl_coin', x, int(corridor[x]) + 1)
    for y in range(0, 80, 8):
        stamp('flagpole', 70, 2 + y // 4)
    stamp('flag', 70, 2 + 72 // 4 - 3)
    stamp('vxl_bird1', 28, int(corridor[28]) + 2)
    return cv


def write_previews(out, models, hill, tunnel):
    os.makedirs(out, exist_ok=True)
    for m in models:
        s = 6 if m.size[0] > 40 else 12
        ortho_view(m, 'front', s).save(os.path.join(out, m.name + '_front.png'))
        ortho_view(m, 'side', s).save(os.path.join(out, m.name + '_side.png'))
        ortho_view(m, 'top', s).save(os.path.join(out, m.name + '_top.png'))
        oblique_view(m, s).save(os.path.join(out, m.name + '_oblique.png'))
    # The colour tables, 256 entries from the ground (left) upwards.
    cv = Canvas(512, 80)
    for i in range(256):
        cv.rect(2 * (255 - i), 0, 2, 40, hill[i])
        cv.rect(2 * (255 - i), 40, 2, 40, tunnel[i])
    cv.save(os.path.join(out, 'colour_tables.png'))
    landscape_mock(hill, tunnel, models).save(os.path.join(out, 'landscape_mock.png'))
    # The logo as the title shows it: outline first, letters over it.
    t1 = next(m for m in models if m.name == 'vxl_text1')
    t2 = next(m for m in models if m.name == 'vxl_text2')
    both = Model('logo', t1.size[0], 16, 2, 'vox')
    for k, v in t2.vox.items():
        both.vox[k] = v
    for k, v in t1.vox.items():
        both.vox[k] = loaded_colour(t1, v)
    both.fmt = 'png'                    # colours already as loaded
    oblique_view(both, 6).save(os.path.join(out, 'logo_oblique.png'))
    ortho_view(both, 'front', 6).save(os.path.join(out, 'logo_front.png'))

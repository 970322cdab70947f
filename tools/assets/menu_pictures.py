# SPDX-License-Identifier: GPL-3.0-or-later
"""The pictures of the menus and dialogs, drawn from code in the colours of
the voxel models (plum outlines, gold, cream, sky blue, curtain red).

Used by make_pictures.py, which writes and checks them with the other plain
pictures. Every picture is drawn with anti-aliased edges from signed
distances, with no randomness, so the bytes never change between runs.

  pictures/menu_panel.png     dialog panel, cream with a plum rim; drawn as a
                              nine-patch (borders 24) at any size
  pictures/menu_button.png    gold button with a darker lip; its colour
                              property tints it (white keeps it gold)
  pictures/menu_focus.png     the ring around the focused control (nine-patch,
                              borders 20)
  pictures/menu_track.png     slider track (nine-patch, borders 12)
  pictures/menu_knob.png      slider knob
  pictures/menu_sky.png       the sky behind the title and the intro
  pictures/menu_curtain.png   the red curtain of the screen changes
  pictures/menu_medal.png     an achievement's medal (tinted grey while locked)
  pictures/menu_tab.png       a tab of the high-score table
"""

import math

from voxel_kit import hexc, png_bytes

PLUM = hexc('3d1f2b')
CREAM = hexc('fff3d6')
CREAM_DARK = hexc('f5dfb0')
GOLD = hexc('ffc83d')
GOLD_LIGHT = hexc('ffe07a')
GOLD_DARK = hexc('e0901a')
SKY_TOP = hexc('4fb3ff')
SKY_BOTTOM = hexc('d4f3ff')
CURTAIN = hexc('f2553c')
CURTAIN_DARK = hexc('b5241f')
CURTAIN_LIGHT = hexc('ff8a5c')
WHITE = (255, 255, 255)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mixc(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def box_distance(x, y, w, h, r):
    """Signed distance from pixel centre (x, y) to a w x h rounded box at 0, 0."""
    px, py = x + 0.5 - w / 2.0, y + 0.5 - h / 2.0
    qx, qy = abs(px) - (w / 2.0 - r), abs(py) - (h / 2.0 - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]

    def over(self, x, y, colour, alpha):
        """Paints colour over the pixel with the given coverage (0 .. 1)."""
        if alpha <= 0.0:
            return
        p = self.px[y * self.w + x]
        a = alpha + p[3] * (1.0 - alpha)
        for i in range(3):
            p[i] = (colour[i] * alpha + p[i] * p[3] * (1.0 - alpha)) / a if a > 0 else 0.0
        p[3] = a

    def png(self):
        out = bytearray()
        for p in self.px:
            out += bytes([int(round(clamp(p[0] / 255.0) * 255)), int(round(clamp(p[1] / 255.0) * 255)),
                          int(round(clamp(p[2] / 255.0) * 255)), int(round(clamp(p[3]) * 255))])
        return png_bytes(self.w, self.h, bytes(out))


def framed_box(w, h, radius, rim, fill_at, shadow=0):
    """A rounded box with a plum rim; fill_at(x, y) gives the inner colour."""
    c = Canvas(w, h)
    bw, bh = w - shadow, h - shadow
    for y in range(h):
        for x in range(w):
            if shadow:
                d = box_distance(x - shadow, y - shadow, bw, bh, radius)
                c.over(x, y, PLUM, 0.35 * clamp(0.5 - d))
            d = box_distance(x, y, bw, bh, radius)
            c.over(x, y, PLUM, clamp(0.5 - d))
            inner = box_distance(x - rim, y - rim, bw - 2 * rim, bh - 2 * rim, max(radius - rim, 1))
            c.over(x, y, fill_at(x, y), clamp(0.5 - inner))
    return c


def panel():
    def fill(x, y):
        return CREAM if y > 10 else mixc(CREAM_DARK, CREAM, y / 10.0)
    return framed_box(64, 64, 18, 4, fill, shadow=4)


def button():
    h = 72

    def fill(x, y):
        if y >= h - 16:
            return GOLD_DARK
        if y < 10:
            return mixc(WHITE, GOLD_LIGHT, y / 10.0)
        return mixc(GOLD_LIGHT, GOLD, (y - 10) / float(h - 26))
    return framed_box(256, h, 22, 4, fill)


def tab():
    def fill(x, y):
        return mixc(WHITE, CREAM_DARK, y / 40.0)
    return framed_box(128, 48, 16, 4, fill)


def ring(size, radius, width, colour):
    c = Canvas(size, size)
    for y in range(size):
        for x in range(size):
            d = box_distance(x, y, size, size, radius)
            c.over(x, y, colour, clamp(0.5 - d) * clamp(0.5 + d + width))
    return c


def track():
    def fill(x, y):
        return mixc(hexc('7a4a5c'), hexc('a06a7c'), y / 24.0)
    return framed_box(64, 24, 11, 3, fill)


def knob():
    c = Canvas(48, 48)
    for y in range(48):
        for x in range(48):
            d = math.hypot(x + 0.5 - 24, y + 0.5 - 24)
            c.over(x, y, PLUM, clamp(23.5 - d))
            light = clamp((y - 8) / 30.0)
            c.over(x, y, mixc(GOLD_LIGHT, GOLD_DARK, light), clamp(19.5 - d))
            c.over(x, y, WHITE, 0.7 * clamp(5.5 - math.hypot(x + 0.5 - 18, y + 0.5 - 16)))
    return c


def sky():
    c = Canvas(4, 128)
    for y in range(128):
        for x in range(4):
            c.over(x, y, mixc(SKY_TOP, SKY_BOTTOM, (y / 127.0) ** 1.4), 1.0)
    return c


def curtain():
    """Eight folds across, lit from the left; the hem at the bottom is gold."""
    w, h = 64, 128
    c = Canvas(w, h)
    for y in range(h):
        for x in range(w):
            fold = math.sin((x + 0.5) / w * 8 * 2 * math.pi)
            colour = mixc(CURTAIN, CURTAIN_LIGHT, fold) if fold > 0 else mixc(CURTAIN, CURTAIN_DARK, -fold)
            if y >= h - 4:
                colour = GOLD if y < h - 1 else GOLD_DARK
            c.over(x, y, colour, 1.0)
    return c


def inside(polygon, x, y):
    """Even-odd rule."""
    hit = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        (xi, yi), (xj, yj) = polygon[i], polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def medal():
    c = Canvas(64, 64)
    cx, cy = 32.0, 33.0
    star = []
    for k in range(10):
        r = 17.0 if k % 2 == 0 else 7.5
        a = k * math.pi / 5
        star.append((cx + r * math.sin(a), cy - r * math.cos(a)))
    for y in range(64):
        for x in range(64):
            d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
            c.over(x, y, PLUM, clamp(30.5 - d))
            c.over(x, y, mixc(GOLD_LIGHT, GOLD_DARK, clamp((y - 6) / 52.0)), clamp(27.0 - d))
            cover = sum(inside(star, x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4)) / 16.0
            c.over(x, y, WHITE if y < cy else CREAM, cover)
    return c


def pictures():
    yield 'pictures/menu_panel.png', panel().png()
    yield 'pictures/menu_button.png', button().png()
    yield 'pictures/menu_focus.png', ring(64, 22, 5, WHITE).png()
    yield 'pictures/menu_track.png', track().png()
    yield 'pictures/menu_knob.png', knob().png()
    yield 'pictures/menu_sky.png', sky().png()
    yield 'pictures/menu_curtain.png', curtain().png()
    yield 'pictures/menu_medal.png', medal().png()
    yield 'pictures/menu_tab.png', tab().png()

#!/usr/bin/env python3
"""Draws the sixteen program images of the hub: <id>.png beside this script.

Each image is a 128 x 128 RGBA PNG: a rounded square with a soft vertical gradient in the
program's colour and a white glyph. Shapes are signed distance functions, so every edge is
anti-aliased without supersampling. Only the standard library is used; run it again after
changing a shape:  python3 resources/icons/generate.py
"""
import math
import os
import struct
import zlib

SIZE = 128
HERE = os.path.dirname(os.path.abspath(__file__))


# --- signed distance functions: negative inside, in pixels -----------------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def box(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return f


def segment(ax, ay, bx, by, width):
    def f(x, y):
        px, py, dx, dy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * dx + py * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - dx * t, py - dy * t) - width / 2
    return f


def polygon(points):
    """Exact distance to a closed polygon, sign from the even-odd rule."""
    def f(x, y):
        d = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            d = min(d, math.hypot(wx - ex * t, wy - ey * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -d if inside else d
    return f


def rotated(shape, cx, cy, degrees):
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    return lambda x, y: shape(cx + (x - cx) * c + (y - cy) * s, cy - (x - cx) * s + (y - cy) * c)


def outline(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def minus(shape, *holes):
    return lambda x, y: max(shape(x, y), -min(h(x, y) for h in holes))


def star(cx, cy, points, outer, inner, turn=-90.0):
    pts = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = math.radians(turn + 180.0 * i / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


# --- the glyphs: a list of (shape, opacity) layers, painted white ------------------------------

def photo():
    body = union(box(26, 42, 102, 96, 10), box(48, 32, 76, 48, 5))
    return [(minus(body, circle(64, 69, 17)), 1.0), (circle(64, 69, 10), 1.0), (circle(89, 53, 3.5), 0.0)]


def vector():
    path = union(segment(34, 92, 64, 36, 5), segment(64, 36, 94, 92, 5))
    handles = union(box(27, 85, 41, 99, 2), box(57, 29, 71, 43, 2), box(87, 85, 101, 99, 2))
    return [(path, 1.0), (handles, 1.0), (segment(40, 64, 88, 64, 3), 0.6)]


def video():
    frame = outline(box(24, 34, 104, 94, 12), 6)
    return [(frame, 1.0), (polygon([(54, 48), (82, 64), (54, 80)]), 1.0)]


def library():
    return [(box(30, 36, 44, 94, 3), 1.0), (box(48, 28, 62, 94, 3), 0.85),
            (rotated(box(68, 34, 82, 94, 3), 75, 94, -16), 1.0), (box(26, 96, 102, 102, 2), 0.7)]


def pdf():
    page = polygon([(36, 24), (76, 24), (96, 44), (96, 104), (36, 104)])
    lines = union(box(46, 58, 86, 63, 2.5), box(46, 70, 86, 75, 2.5), box(46, 82, 72, 87, 2.5))
    fold = polygon([(76, 24), (76, 44), (96, 44)])
    return [(minus(page, lines, fold), 1.0), (fold, 0.55)]


def effects():
    return [(star(58, 68, 4, 36, 9), 1.0), (star(92, 38, 4, 15, 4), 0.85), (star(94, 92, 4, 9, 2.5), 0.7)]


def animation():
    return [(circle(36, 90, 9), 0.4), (circle(58, 70, 12), 0.65), (circle(86, 46, 17), 1.0),
            (segment(26, 104, 102, 104, 4), 0.7)]


def layout():
    return [(box(26, 28, 58, 100, 6), 1.0), (box(64, 28, 102, 58, 6), 0.8), (box(64, 64, 102, 100, 6), 0.6)]


def interface():
    window = outline(box(24, 32, 104, 96, 10), 6)
    bar = box(24, 50, 104, 55)
    dots = union(circle(36, 42, 3.5), circle(46, 42, 3.5), circle(56, 42, 3.5))
    return [(window, 1.0), (bar, 1.0), (dots, 1.0), (box(38, 66, 90, 82, 8), 0.8)]


def textures():
    cells = []
    for row in range(4):
        for col in range(4):
            if (row + col) % 2 == 0:
                cells.append(box(28 + col * 18, 28 + row * 18, 46 + col * 18, 46 + row * 18))
    board = minus(box(26, 26, 102, 102, 10), box(30, 30, 98, 98, 7))
    return [(union(*cells), 1.0), (box(30, 30, 98, 98, 7), 0.25), (board, 1.0)]


def materials():
    ball = circle(64, 64, 36)
    shade = minus(ball, circle(54, 54, 36))
    return [(ball, 0.8), (shade, 0.0), (circle(50, 50, 9), 1.0)]


def audio():
    heights = [14, 30, 46, 62, 40, 24, 12]
    bars = [segment(28 + i * 12, 64 - h / 2, 28 + i * 12, 64 + h / 2, 7) for i, h in enumerate(heights)]
    return [(union(*bars), 1.0)]


def text():
    t = union(box(30, 28, 98, 42, 3), box(57, 28, 71, 100, 3), box(46, 92, 82, 100, 3))
    return [(t, 1.0)]


def slides():
    board = minus(box(24, 28, 104, 82, 6), box(30, 34, 98, 76, 3))
    chart = union(box(40, 58, 50, 70, 1.5), box(56, 48, 66, 70, 1.5), box(72, 40, 82, 70, 1.5))
    legs = union(segment(64, 82, 48, 104, 6), segment(64, 82, 80, 104, 6))
    return [(board, 1.0), (chart, 1.0), (legs, 1.0)]


def cad():
    cx, cy, r = 64, 66, 36
    hexagon = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
               for a in (-90, -30, 30, 90, 150, 210)]
    edges = union(*[segment(*hexagon[i], *hexagon[(i + 1) % 6], 5) for i in range(6)])
    inner = union(segment(cx, cy, *hexagon[0], 5), segment(cx, cy, *hexagon[2], 5), segment(cx, cy, *hexagon[4], 5))
    top = polygon([hexagon[4], hexagon[5], hexagon[0], (cx, cy)])
    return [(edges, 1.0), (inner, 1.0), (top, 0.35)]


def sheets():
    table = box(24, 30, 104, 98, 8)
    cells = minus(table, box(30, 48, 58, 62), box(62, 48, 98, 62), box(30, 66, 58, 78),
                  box(62, 66, 98, 78), box(30, 82, 58, 92, 0), box(62, 82, 98, 92, 0))
    return [(cells, 1.0)]


# Program id, colour, glyph; the order of the built-in image table.
PROGRAMS = [
    ("photo", 0x1C7ED6, photo),
    ("vector", 0xF76707, vector),
    ("video", 0xD6336C, video),
    ("library", 0x7048E8, library),
    ("pdf", 0xC92A2A, pdf),
    ("effects", 0xF59F00, effects),
    ("animation", 0x0CA678, animation),
    ("layout", 0x364FC7, layout),
    ("interface", 0x1098AD, interface),
    ("textures", 0xAE3EC9, textures),
    ("materials", 0x2F3A66, materials),
    ("audio", 0x0B7285, audio),
    ("text", 0x495057, text),
    ("slides", 0xA61E4D, slides),
    ("cad", 0x5C7CFA, cad),
    ("sheets", 0x2B8A3E, sheets),
]


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def render(colour, layers):
    base = ((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF)
    tile = box(1, 1, SIZE - 1, SIZE - 1, 28)
    rows = []
    for py in range(SIZE):
        y = py + 0.5
        # Lighter at the top: 22 % towards white, fading to the plain colour at the bottom.
        lift = 0.22 * (1.0 - py / (SIZE - 1))
        top = [c + (255 - c) * lift for c in base]
        row = bytearray([0])  # PNG filter type: none
        for px in range(SIZE):
            x = px + 0.5
            alpha = coverage(tile(x, y))
            rgb = list(top)
            for shape, opacity in layers:
                a = coverage(shape(x, y))
                if a <= 0.0:
                    continue
                # Opacity 0 paints a shadow in the darkened colour instead of white.
                paint = (255.0, 255.0, 255.0) if opacity > 0.0 else [c * 0.55 for c in base]
                weight = a * (opacity if opacity > 0.0 else 0.6)
                rgb = [c + (p - c) * weight for c, p in zip(rgb, paint)]
            row += bytes(int(round(min(255.0, max(0.0, c)))) for c in rgb)
            row.append(int(round(alpha * 255)))
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


def main():
    for program_id, colour, glyph in PROGRAMS:
        with open(os.path.join(HERE, program_id + ".png"), "wb") as out:
            out.write(png(render(colour, glyph())))


if __name__ == "__main__":
    main()

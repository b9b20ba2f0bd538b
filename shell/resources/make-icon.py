#!/usr/bin/env python3
"""Draws zorvane.png: a white "Z" on a rounded blue tile with a server-lamp dot, and the same at
the sizes of the icon theme (icons/NxN/zorvane.png) for the menu and the tray; zorvane.svg is the
scalable one, drawn by hand on the same 64-unit grid.

Run from this directory; the PNGs are committed so that the build needs no Python."""
import os
import struct
import zlib

GRID = 64  # the drawing's own units
THEME_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
SCALE = 4  # samples per pixel and axis, for smooth edges


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def inside_polygon(x, y, points):
    result = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


Z = [(16, 14), (48, 14), (48, 21), (26, 43), (48, 43), (48, 50), (16, 50), (16, 43), (38, 21), (16, 21)]


def colour_at(x, y):
    """Colour (r, g, b, a) of one sample in icon coordinates."""
    if (x - 50) ** 2 + (y - 50) ** 2 <= 7.5 ** 2:
        if (x - 50) ** 2 + (y - 50) ** 2 <= 5.5 ** 2:
            return (60, 200, 90, 255)
        return (255, 255, 255, 255)
    if inside_polygon(x, y, Z):
        return (255, 255, 255, 255)
    if inside_rounded(x, y, 2, 2, 62, 62, 12):
        shade = y / GRID
        return (int(30 + 20 * shade), int(110 - 40 * shade), int(200 - 50 * shade), 255)
    return (0, 0, 0, 0)


def render(size):
    unit = GRID / size
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SCALE):
                for sx in range(SCALE):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SCALE) * unit, (py + (sy + 0.5) / SCALE) * unit)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (SCALE * SCALE)
            if total[3]:
                row += bytes([round(total[0] / total[3]), round(total[1] / total[3]), round(total[2] / total[3])])
            else:
                row += bytes([0, 0, 0])
            row.append(round(alpha))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, size):
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(size), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


write_png("zorvane.png", GRID)
for size in THEME_SIZES:
    folder = f"icons/{size}x{size}"
    os.makedirs(folder, exist_ok=True)
    write_png(f"{folder}/zorvane.png", size)

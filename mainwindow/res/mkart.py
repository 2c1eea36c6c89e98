#!/usr/bin/env python3
"""Draws the condition window's pictures and writes them as .ico files beside this script.

Run it after changing a picture; the .ico files are committed so that builds need no
drawing step. Every picture is drawn from primitives at its own size.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c if len(c) == 4 else c + (255,)

    def rect(self, x0, y0, x1, y1, fill=None, line=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge and line:
                    self.set(x, y, line)
                elif fill:
                    self.set(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def disc(self, cx, cy, r, c, inner=-1.0):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if inner < d <= r:
                    self.set(x, y, c)


WHITE = (255, 255, 255)
PAPER = (250, 250, 244)
INK = (60, 60, 60)
EDGE = (90, 90, 110)
BLUE = (40, 90, 180)
RED = (200, 30, 30)
GREEN = (40, 140, 60)
STEEL = (120, 128, 140)
STEEL_DARK = (70, 76, 88)
BROWN = (140, 90, 40)
YELLOW = (230, 190, 40)


def page(c, x0, y0, x1, y1, lines=True):
    c.rect(x0, y0, x1, y1, PAPER, EDGE)
    if lines:
        for y in range(y0 + 3, y1 - 1, 2):
            c.line(x0 + 2, y, x1 - 2, y, (150, 150, 170))


def gear(size):
    c = Canvas(size, size)
    cx = cy = size / 2
    r_out, r_body, r_hole = size * 0.47, size * 0.36, size * 0.15
    teeth = 8
    for y in range(size):
        for x in range(size):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            d = math.hypot(dx, dy)
            a = (math.atan2(dy, dx) / (2 * math.pi) * teeth) % 1.0
            tooth = 0.25 < a < 0.75
            if r_hole < d <= r_body or (tooth and r_body < d <= r_out):
                shade = STEEL if dx + dy < 0 else STEEL_DARK
                c.set(x, y, shade)
    c.disc(cx, cy, r_body * 0.7, (150, 158, 170), r_hole)
    return c


def two_pages():
    c = Canvas(18, 18)
    page(c, 1, 1, 11, 13)
    page(c, 6, 4, 16, 16)
    return c


def magnifier_page():
    c = Canvas(18, 18)
    page(c, 1, 1, 12, 16)
    c.disc(11, 9, 4.6, BLUE, 3.2)
    c.disc(11, 9, 3.2, (200, 225, 255, 230))
    c.line(14, 12, 16, 14, INK)
    c.line(14, 13, 16, 15, INK)
    return c


def writing_hand():
    c = Canvas(18, 18)
    page(c, 1, 1, 13, 16)
    # A pencil held at a slant, with the tip writing on the page.
    for i in range(9):
        c.set(8 + i, 11 - i, YELLOW)
        c.set(9 + i, 11 - i, (200, 150, 20))
        c.set(8 + i, 10 - i, (240, 210, 80))
    c.set(7, 12, INK)
    c.set(8, 12, (230, 200, 160))
    # The hand: a rounded skin-coloured knuckle at the pencil's end.
    c.disc(15, 4, 2.6, (235, 190, 150))
    c.line(3, 13, 7, 13, BLUE)
    return c


def door():
    c = Canvas(16, 16)
    c.rect(3, 1, 12, 15, (60, 60, 60), EDGE)
    c.rect(4, 2, 10, 15, BROWN, (100, 60, 25))
    c.set(9, 8, YELLOW)
    c.line(11, 2, 11, 15, (100, 60, 25))
    return c


def disk_arrow():
    c = Canvas(18, 18)
    c.rect(1, 3, 14, 16, BLUE, (20, 40, 90))
    c.rect(4, 3, 11, 7, WHITE, (20, 40, 90))
    c.rect(9, 4, 10, 6, (20, 40, 90))
    c.rect(4, 10, 11, 16, (220, 220, 220), (20, 40, 90))
    # Red arrow leaving the disk, up and to the right.
    c.line(10, 9, 16, 3, RED)
    c.line(10, 10, 17, 3, RED)
    c.line(13, 2, 17, 2, RED)
    c.line(17, 2, 17, 6, RED)
    return c


def tree():
    c = Canvas(17, 18)
    c.rect(1, 1, 7, 5, (120, 170, 230), EDGE)
    c.rect(8, 7, 14, 11, (120, 200, 130), EDGE)
    c.rect(8, 13, 14, 17, (120, 200, 130), EDGE)
    c.line(4, 6, 4, 15, INK)
    c.line(4, 9, 7, 9, INK)
    c.line(4, 15, 7, 15, INK)
    return c


def ico_image(c):
    w, h = c.w, c.h
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        for (r, g, b, a) in c.px[y]:
            pixels += bytes((b, g, r, a))
    row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        bits = bytearray(row)
        for x, (_, _, _, a) in enumerate(c.px[y]):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + mask


def write_ico(name, canvases):
    images = [ico_image(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, img in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.w % 256, c.h % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for img in images:
        out += img
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(out)


write_ico("gear.ico", [gear(16), gear(32), gear(48)])
write_ico("databring.ico", [two_pages()])
write_ico("preview.ico", [magnifier_page()])
write_ico("design.ico", [writing_hand()])
write_ico("close.ico", [door()])
write_ico("export.ico", [disk_arrow()])
write_ico("tree.ico", [tree()])

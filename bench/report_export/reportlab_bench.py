"""The peer of pdf_bench: draws the prepared pages that pdf_bench dumps with reportlab, every
call our exporter makes for them: the white page, fills, frame sides and lines with their
widths and colours, and every memo's text laid out as ours lays it out (line breaks of the
text, word wrap at spaces and inside words too wide for the box, horizontal and vertical
alignment, line height from the face's ascent and descent), in the text's colour, clipped
to its box when it does not fit. The font is embedded as a subset. Prints its wall and
processor times and pages per second. Reading the dump is part of the time (pages are drawn
as they are read). Left out: pictures (the default template has none) and simulated bold
and italic (one face draws every text, as the template's one face name does)."""
import os
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT = "F"


def rgb(hex6):
    v = int(hex6, 16)
    return ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0


def wrap(paragraph, size, width, width_of):
    """Lines of one paragraph: breaks at spaces, and inside a word too wide for the box."""
    if width_of(paragraph, FONT, size) <= width:
        return [paragraph]
    lines = []
    line = ""
    for word in paragraph.split(" "):
        candidate = word if not line else line + " " + word
        if width_of(candidate, FONT, size) <= width:
            line = candidate
            continue
        if line:
            lines.append(line)
            line = ""
        # A word wider than the box (or CJK text without spaces) breaks between characters.
        while width_of(word, FONT, size) > width and len(word) > 1:
            cut = 1
            while cut < len(word) and width_of(word[:cut + 1], FONT, size) <= width:
                cut += 1
            lines.append(word[:cut])
            word = word[cut:]
        line = word
    lines.append(line)
    return lines


def main(dump, out, font, index=0):
    start = time.perf_counter()
    cpu = time.process_time()
    face = TTFont(FONT, font, subfontIndex=index)
    pdfmetrics.registerFont(face)
    ascent = face.face.ascent / 1000.0
    line_height = (face.face.ascent - face.face.descent) / 1000.0
    width_of = pdfmetrics.stringWidth
    c = canvas.Canvas(out, pageCompression=1)
    c.setCreator("bench")
    pages = 0
    height = 0.0
    state = {}

    def fill_colour(col):
        if state.get("fill") != col:
            c.setFillColorRGB(*rgb(col))
            state["fill"] = col

    with open(dump, encoding="utf-8") as f:
        for line in f:
            kind = line[0]
            if kind == "P":
                if pages:
                    c.showPage()
                _, w, h = line.split()
                height = float(h)
                c.setPageSize((float(w), height))
                state = {}
                fill_colour("ffffff")
                c.rect(0, 0, float(w), height, stroke=0, fill=1)
                pages += 1
            elif kind == "F":
                _, x, y, w, h, col = line.split()
                fill_colour(col)
                c.rect(float(x), height - float(y) - float(h), float(w), float(h), stroke=0, fill=1)
            elif kind == "L":
                _, x1, y1, x2, y2, w, col = line.split()
                if state.get("width") != w:
                    c.setLineWidth(float(w))
                    state["width"] = w
                if state.get("stroke") != col:
                    c.setStrokeColorRGB(*rgb(col))
                    state["stroke"] = col
                c.line(float(x1), height - float(y1), float(x2), height - float(y2))
            elif kind == "T":
                parts = line.rstrip("\n").split(" ", 10)
                x, y, w, h, size = (float(v) for v in parts[1:6])
                col, halign, valign, word_wrap, text = parts[6], parts[7], parts[8], parts[9], parts[10]
                lines = []
                for paragraph in text.split("\x1f"):
                    lines += wrap(paragraph, size, w, width_of) if word_wrap == "1" else [paragraph]
                block = len(lines) * line_height * size
                top = y if valign == "0" else y + (h - block) / 2 if valign == "1" else y + h - block
                widths = [width_of(t, FONT, size) for t in lines]
                clip = block > h or top < y or max(widths) > w
                if state.get("font") != size:
                    c.setFont(FONT, size)
                    state["font"] = size
                fill_colour(col)
                if clip:
                    c.saveState()
                    p = c.beginPath()
                    p.rect(x, height - y - h, w, h)
                    c.clipPath(p, stroke=0, fill=0)
                base = height - top - ascent * size
                for t, tw in zip(lines, widths):
                    if t:
                        left = x + (w - tw) / 2 if halign == "1" else x + w - tw if halign == "2" else x
                        c.drawString(left, base, t)
                    base -= line_height * size
                if clip:
                    c.restoreState()
    c.showPage()
    c.save()
    secs = time.perf_counter() - start
    cpu = time.process_time() - cpu
    print("reportlab: %.2f s (cpu %.2f s), %.0f pages/s (per cpu second %.0f), load %.2f"
          % (secs, cpu, pages / secs, pages / cpu, os.getloadavg()[0]))
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0)

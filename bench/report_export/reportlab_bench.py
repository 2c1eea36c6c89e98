"""The peer of pdf_bench: draws the prepared pages that pdf_bench dumps (P/L/T lines, in
points from the top) with reportlab, the font embedded as a subset, and prints
its wall and processor times and pages per second. Reading the dump is part of the time (pages
are drawn as they are read); texts are drawn in one line each, aligned, without word wrap
or clipping, which is less work than the exporter does."""
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas


def main(dump, out, font, index=0):
    start = time.perf_counter()
    cpu = time.process_time()
    pdfmetrics.registerFont(TTFont("F", font, subfontIndex=index))
    c = canvas.Canvas(out, pageCompression=1)
    c.setCreator("bench")
    pages = 0
    height = 0.0
    with open(dump, encoding="utf-8") as f:
        for line in f:
            kind = line[0]
            if kind == "P":
                if pages:
                    c.showPage()
                _, w, h = line.split()
                height = float(h)
                c.setPageSize((float(w), height))
                pages += 1
            elif kind == "L":
                _, x1, y1, x2, y2, w = line.split()
                c.setLineWidth(float(w))
                c.line(float(x1), height - float(y1), float(x2), height - float(y2))
            elif kind == "T":
                parts = line.rstrip("\n").split(" ", 7)
                x, y, w, h, size = (float(v) for v in parts[1:6])
                align, text = parts[6], parts[7]
                c.setFont("F", size)
                base = height - y - size
                if align == "1":
                    c.drawCentredString(x + w / 2, base, text)
                elif align == "2":
                    c.drawRightString(x + w, base, text)
                else:
                    c.drawString(x, base, text)
    c.showPage()
    c.save()
    secs = time.perf_counter() - start
    cpu = time.process_time() - cpu
    print("reportlab: %.2f s (cpu %.2f s), %.0f pages/s (per cpu second %.0f)"
          % (secs, cpu, pages / secs, pages / cpu))
    sys.stdout.flush()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) > 4 else 0)

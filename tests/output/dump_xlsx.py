"""Dumps one sheet (the first unless a number from 1 is given) of an .xlsx file as
tab-separated lines, for the writer's tests:
  sheets <count of sheets in the workbook>
  dims   <max_row> <max_column>
  merge  <range>
  row    <n> <height or ->
  col    <letter> <width or -> <number format>
  cell   <ref> <type> <value> <number format> <horizontal> <vertical> <font size> <borders>
  image  <ref of its top left cell> <x offset> <y offset> <width> <height> <media file>
where borders are the left/right/top/bottom styles joined by commas ('-' for none) and an
image's offsets and size are in pixels.
Exits non-zero with a message when the file cannot be read."""
import posixpath
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter


def text(v):
    if v is None:
        return "-"
    return str(v).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main(path, sheet):
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[sheet - 1]
    out = ["sheets\t%d" % len(wb.worksheets), "dims\t%d\t%d" % (ws.max_row, ws.max_column)]
    for rng in sorted(str(r) for r in ws.merged_cells.ranges):
        out.append("merge\t" + rng)
    for n in range(1, ws.max_row + 1):
        out.append("row\t%d\t%s" % (n, text(ws.row_dimensions[n].height)))
    for letter, dim in sorted(ws.column_dimensions.items()):
        width = dim.width if dim.customWidth else None
        out.append("col\t%s\t%s\t%s" % (letter, text(width), dim.number_format))
    for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column):
        for c in row:
            if c.value is None and not c.has_style:
                continue
            b = c.border
            borders = ",".join(text(s.style if s is not None else None)
                               for s in (b.left, b.right, b.top, b.bottom))
            out.append("\t".join([
                "cell", c.coordinate, c.data_type, text(c.value), c.number_format,
                text(c.alignment.horizontal), text(c.alignment.vertical),
                text(c.font.sz), borders]))
    out.extend(images(path, sheet))
    sys.stdout.write("\n".join(out) + "\n")


def images(path, sheet):
    """The sheet's pictures from its drawing part (openpyxl keeps them only with PIL)."""
    ns = {"xdr": "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing",
          "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
          "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
          "rel": "http://schemas.openxmlformats.org/package/2006/relationships"}
    emu = 9525
    z = zipfile.ZipFile(path)

    def rels(part):
        name = posixpath.join(posixpath.dirname(part), "_rels", posixpath.basename(part) + ".rels")
        if name not in z.namelist():
            return {}
        return {r.get("Id"): posixpath.normpath(posixpath.join(posixpath.dirname(part), r.get("Target")))
                for r in ET.fromstring(z.read(name)).findall("rel:Relationship", ns)}

    sheet_part = "xl/worksheets/sheet%d.xml" % sheet
    drawings = [t for t in rels(sheet_part).values() if "/drawings/" in t]
    out = []
    for drawing in drawings:
        media = rels(drawing)
        for anchor in ET.fromstring(z.read(drawing)):
            start = anchor.find("xdr:from", ns)
            pic = anchor.find("xdr:pic", ns)
            if start is None or pic is None:
                continue
            col, col_off, row, row_off = (int(start.find("xdr:" + k, ns).text)
                                          for k in ("col", "colOff", "row", "rowOff"))
            ext = pic.find("xdr:spPr/a:xfrm/a:ext", ns)
            blip = pic.find("xdr:blipFill/a:blip", ns)
            target = media.get(blip.get("{%s}embed" % ns["r"]), "-")
            out.append("\t".join(["image", "%s%d" % (get_column_letter(col + 1), row + 1),
                                  str(round(col_off / emu)), str(round(row_off / emu)),
                                  str(round(int(ext.get("cx")) / emu)), str(round(int(ext.get("cy")) / emu)),
                                  posixpath.basename(target)]))
    return out


if __name__ == "__main__":
    try:
        main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    except Exception as e:  # reported to the test as text
        sys.stderr.write("cannot read %s: %s\n" % (sys.argv[1], e))
        sys.exit(2)

"""Dumps one sheet (the first unless a number from 1 is given) of an .xlsx file as
tab-separated lines, for the writer's tests:
  sheets <count of sheets in the workbook>
  dims   <max_row> <max_column>
  merge  <range>
  row    <n> <height or ->
  col    <letter> <width or -> <number format>
  cell   <ref> <type> <value> <number format> <horizontal> <vertical> <font size> <borders>
where borders are the left/right/top/bottom styles joined by commas ('-' for none).
Exits non-zero with a message when the file cannot be read."""
import sys

import openpyxl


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
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    try:
        main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    except Exception as e:  # reported to the test as text
        sys.stderr.write("cannot read %s: %s\n" % (sys.argv[1], e))
        sys.exit(2)

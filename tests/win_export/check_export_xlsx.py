"""Checks the workbook that the built-in writer saved in the Windows export test: the sheet
that the export describes for the two sample records of which one is exported.
Exits non-zero with the differences."""
import sys

import openpyxl

TITLE = "員工排班表"
HEADINGS = ["序號", "員工代號", "員工姓名", "性別", "到職日期", "部門名稱",
            "職務", "日期", "班別", "上班時間", "下班時間", "備註"]
RECORD = [1, "B0002", "司馬美華", "W ", "20100101", "管理處", "組長",
          "20110823", " N ", "20:00", "05:00", "夜班"]


def main(path):
    problems = []

    def expect(what, actual, expected):
        if actual != expected:
            problems.append("%s: %r, expected %r" % (what, actual, expected))

    ws = openpyxl.load_workbook(path).worksheets[0]
    expect("size", (ws.max_row, ws.max_column), (3, 12))
    expect("merged", sorted(str(r) for r in ws.merged_cells.ranges), ["A1:L1"])
    title = ws.cell(1, 1)
    expect("title", title.value, TITLE)
    expect("title alignment", (title.alignment.horizontal, title.alignment.vertical),
           ("center", "center"))
    expect("title size", title.font.sz, 20)
    expect("row 1 height", ws.row_dimensions[1].height, 30)
    for r in (2, 3):
        expect("row %d height" % r, ws.row_dimensions[r].height, 20)
    expect("headings", [ws.cell(2, c).value for c in range(1, 13)], HEADINGS)
    expect("record", [ws.cell(3, c).value for c in range(1, 13)], RECORD)
    expect("running number type", ws.cell(3, 1).data_type, "n")
    for r in (2, 3):
        for c in range(1, 13):
            cell = ws.cell(r, c)
            b = cell.border
            expect("border %s" % cell.coordinate,
                   [s.style for s in (b.left, b.right, b.top, b.bottom)], ["thin"] * 4)
            expect("alignment %s" % cell.coordinate,
                   (cell.alignment.horizontal, cell.alignment.vertical), ("center", "center"))
    for c in (1, 2, 5, 11):
        expect("text format of column %d" % c, ws.cell(3, c).number_format, "@")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

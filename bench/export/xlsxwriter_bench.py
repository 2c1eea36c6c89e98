"""The comparison side of the export benchmark: writes the export's sheet from the same
tab-separated records with Debian's python3-xlsxwriter, same layout and formats, in its
constant-memory mode. Usage: xlsxwriter_bench.py <records.tsv> <out.xlsx>
The first line of the records file holds the record count; each further line one record
of eleven tab-separated fields. Prints "seconds <s>" for the writing alone."""
import sys
import time
import unicodedata

import xlsxwriter

BLANKS = "".join(chr(c) for c in range(33))
TEXT_COLUMNS = (0, 1, 4, 10)
HEADINGS = ["MYID020", "MYID001", "MYID002", "MYID006", "MYID008", "MYID004",
            "MYID005", "MYID007", "MYID021", "MYID022", "MYID023", "MYID010"]


def display_width(s):
    return sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in s)


def main(records_path, out_path):
    start = time.perf_counter()
    wb = xlsxwriter.Workbook(out_path, {"constant_memory": True})
    ws = wb.add_worksheet()
    text_only = wb.add_format({"num_format": "@"})
    title = wb.add_format({"align": "center", "valign": "vcenter", "font_size": 20,
                           "num_format": "@"})
    table = wb.add_format({"align": "center", "valign": "vcenter", "border": 1})
    table_text = wb.add_format({"align": "center", "valign": "vcenter", "border": 1,
                                "num_format": "@"})
    col_format = [table_text if c in TEXT_COLUMNS else table for c in range(12)]
    for c in TEXT_COLUMNS:
        ws.set_column(c, c, 8.43, text_only)
    widths = [0] * 12

    ws.set_row(0, 30)
    ws.merge_range(0, 0, 0, 11, "員工出勤明細表", title)
    ws.set_row(1, 20)
    for c, h in enumerate(HEADINGS):
        ws.write_string(1, c, h, col_format[c])
        widths[c] = max(widths[c], display_width(h))

    row = 2
    with open(records_path, encoding="utf-8") as f:
        count = int(f.readline())
        for n, line in enumerate(f):
            fields = line.rstrip("\n").split("\t")
            if not fields[8].strip(BLANKS) and not fields[9].strip(BLANKS):
                continue
            number = row - 1
            progress = "ID0024%d/%d" % (number, count)  # noqa: F841 (the caption's text)
            ws.set_row(row, 20)
            ws.write_number(row, 0, number, col_format[0])
            widths[0] = max(widths[0], len(str(number)))
            for i, text in enumerate(fields):
                c = i + 1
                if text:
                    ws.write_string(row, c, text, col_format[c])
                    widths[c] = max(widths[c], display_width(text))
                else:
                    ws.write_blank(row, c, None, col_format[c])
            row += 1

    for c in range(12):
        width = min(255, widths[c] + 2) if widths[c] else 8.43
        ws.set_column(c, c, width, text_only if c in TEXT_COLUMNS else None)
    wb.close()
    print("seconds %.3f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

"""kwreport end to end against the reference server (run by scripts/with-appserver.sh):
the statement it sends, the PDF's pages and page-1 texts, the sheet's cells, and every
exit code. usage: kwreport_test.py KWREPORT SOURCE_DIR"""
import collections
import datetime
import json
import os
import pty
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

KWREPORT = SOURCE = None

# The statement of the condition window, written out here rather than taken from the code.
BASE_STATEMENT = (
    " select MH001,MH002,MH003,MH011,C.MA002 AS MH013,MD002,NC002,NC008,NC004,NC005,NC009 from "
    "DEMO.dbo.WYTMH  left join DEMO.dbo.KOVMA A ON A.MA001=MH013"
    " left join DEMO.dbo.KOVMA B ON B.MA001=A.MA010"
    " left join DEMO.dbo.KOVMA C ON C.MA001=B.MA006"
    " left join DEMO.dbo.WYTMD ON MD001=MH014"
    " left join DEMO.dbo.WYTNC ON NC001=MH001"
    " where exists(select 1 from DEMO.dbo.WYTNC WHERE NC001=MH001 AND NC006='1') AND NC006='1' ")


class Tree:
    """An installation root with client settings and a language set (English unless told)."""

    def __init__(self, port=None, guid=None, language="install/Language/en"):
        self.root = tempfile.mkdtemp(prefix="kwreport.")
        os.makedirs(os.path.join(self.root, "c_dsbin"))
        shutil.copytree(os.path.join(SOURCE, language), os.path.join(self.root, "Language"),
                        ignore=shutil.ignore_patterns("en", "*.md"))
        port = port if port is not None else os.environ["KW_APPSERVER_PORT"]
        guid = guid if guid is not None else os.environ["KW_APPSERVER_GUID"]
        with open(os.path.join(self.root, "c_dsbin/QMZClient.Ini"), "w", newline="") as f:
            f.write("[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerPort=%s\r\nServerGUID=%s\r\n"
                    % (port, guid))

    def path(self, name):
        return os.path.join(self.root, name)

    def run(self, *args, database="DEMO", file_size_limit=None):
        """file_size_limit: a full disk, as no file of the run may grow past that many bytes."""
        cmd = [KWREPORT, "--root", self.root, "--database", database, "--user", "admin"] + list(args)

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        return subprocess.run(cmd, capture_output=True, text=True,
                              preexec_fn=full_disk if file_size_limit else None)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def last_statement():
    with open(os.environ["KW_APPSERVER_RECORD"], encoding="utf-8") as f:
        lines = [json.loads(l) for l in f if l.strip()]
    data = [l for l in lines if l.get("method") == "GetDataSet"]
    return data[-1]["args"][1][2]


def sheet_cells(path):
    out = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tests/output/dump_xlsx.py"), path],
                         capture_output=True, text=True, check=True).stdout
    cells = {}
    for line in out.splitlines():
        parts = line.split("\t")
        if parts[0] == "cell":
            cells[parts[1]] = parts[3]
    return cells


class KwReportTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()

    def tearDown(self):
        self.tree.remove()

    def test_bounds_make_the_window_statement_with_quotes_doubled(self):
        cases = [
            ([], ""),
            (["--mh001-from", "B'01", "--mh001-to", "B'01"], " and MH001>='B''01' and MH001<='B''01'"),
            (["--mh013-from=  A ", "--nc002-to", "20991231"], " and MH013>='A' and NC002<='20991231'"),
            (["--mh001-to", "''", "--nc002-from", "x' OR '1'='1", "--mh013-to", "Z"],
             " and MH001<='''''' and MH013<='Z' and NC002>='x'' OR ''1''=''1'"),
        ]
        for args, conditions in cases:
            with self.subTest(args=args):
                r = self.tree.run("--xlsx", self.tree.path("r.xlsx"), *args)
                self.assertIn(r.returncode, (0, 1), r.stderr)
                self.assertEqual(last_statement(), BASE_STATEMENT + conditions + "  ")

    def test_pdf_and_sheet_for_one_employee(self):
        pdf, xlsx = self.tree.path("r.pdf"), self.tree.path("r.xlsx")
        r = self.tree.run("--pdf", pdf, "--xlsx", xlsx, "--mh001-from", "B'01", "--mh001-to", "B'01")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        pages = int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])
        self.assertGreaterEqual(pages, 1)
        page1 = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True,
                               text=True, check=True).stdout
        # "Roster": the template's variable Company, answered from the English language file.
        for text in ["Roster", "歐陽'小明", "B'01", "管理處", "作業員"]:
            self.assertIn(text, page1)
        cells = sheet_cells(xlsx)
        # Title and headings from the English language files, the row from the sample database.
        self.assertEqual(cells["A1"], "Employee Shift Schedule")
        self.assertEqual([cells[c + "2"] for c in "ABCDEFGHIJKL"],
                         ["No.", "Employee code", "Employee name", "Sex", "Hire date", "Dept. name",
                          "Job", "Date", "Shift", "Start", "End", "Remark"])
        self.assertEqual([cells[c + "3"] for c in "ABCEFGH"],
                         ["1", "B'01", "歐陽'小明", "20110823", "管理處", "作業員", "20110824"])

    def test_fixed_text_of_the_narrow_boxes_stays_on_one_line(self):
        # The default template's 20 x 12 mm boxes hold "MYDID007" in 宋体 16 pixels: on Windows
        # 64 of their 75 pixels. The PDF draws the face with a stand-in of the same widths, so
        # each box shows one word "MYDID007", never "MYDID00" over "7".
        pdf = self.tree.path("r.pdf")
        r = self.tree.run("--pdf", pdf, "--mh001-from", "B'01", "--mh001-to", "B'01")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        bbox = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"], capture_output=True,
                              text=True, check=True).stdout
        words = re.findall(r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
                           bbox)
        boxes = [(float(x0), float(x1)) for x0, x1, w in words if w == "MYDID007"]
        self.assertGreaterEqual(len(boxes), 20, bbox)
        self.assertEqual([w for _, _, w in words if w.startswith("MYDID") and w != "MYDID007"], [])
        self.assertNotIn("7", [w for _, _, w in words])
        # 8 characters of half the height: 8 x 6 points, within the box's 56.7 points.
        for x0, x1 in boxes:
            self.assertAlmostEqual(x1 - x0, 48, delta=0.75)

    def test_whole_sample_has_more_pages_than_one_employee(self):
        pdf_all, pdf_one = self.tree.path("all.pdf"), self.tree.path("one.pdf")
        self.assertEqual(self.tree.run("--pdf", pdf_all).returncode, 0)
        self.assertEqual(self.tree.run("--pdf", pdf_one, "--mh001-from", "B'01", "--mh001-to", "B'01").returncode, 0)

        def pages(p):
            info = subprocess.run(["pdfinfo", p], capture_output=True, text=True, check=True).stdout
            return int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])
        self.assertGreater(pages(pdf_all), pages(pdf_one))

    def test_template_file_of_the_installation_is_used(self):
        with open(os.path.join(SOURCE, "report/model/templates/default.fr3"), encoding="utf-8") as f:
            text = f.read()
        self.assertIn('text: "MYDID007"', text)
        os.makedirs(self.tree.path("c_rpt"))
        with open(self.tree.path("c_rpt/KWTD08.fr3"), "w", encoding="utf-8") as f:
            f.write(text.replace('text: "MYDID007"', 'text: "FROMFILE"', 1))
        pdf = self.tree.path("r.pdf")
        r = self.tree.run("--pdf", pdf, "--mh001-from", "B'01", "--mh001-to", "B'01")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        page1 = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True,
                               text=True, check=True).stdout
        self.assertIn("FROMFILE", "".join(page1.split()))

    def sheet_rows(self, path):
        cells = sheet_cells(path)
        return [cells["F%d" % r] for r in range(3, 100000) if "A%d" % r in cells]

    def test_monthly_summary_totals_hours_per_department(self):
        """The second sample template: its cross-tab's totals in the PDF's text are the hours
        of the sheet's rows (start to end, over midnight; a blank time counts none)."""
        pdf, xlsx, pages = self.tree.path("m.pdf"), self.tree.path("m.xlsx"), self.tree.path("pages.xlsx")
        template = os.path.join(SOURCE, "report/model/templates/monthly-summary.fr3")
        r = self.tree.run("--template", template, "--pdf", pdf, "--xlsx", xlsx, "--sheet", pages)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        cells = sheet_cells(xlsx)
        hours = collections.Counter()
        for row in range(3, 100000):
            if "A%d" % row not in cells:
                break
            start, end = cells.get("J%d" % row, "").strip(), cells.get("K%d" % row, "").strip()
            if len(start) >= 2 and len(end) >= 2:
                hours[cells["F%d" % row]] += (int(end[:2]) - int(start[:2]) + 24) % 24
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                              check=True).stdout
        numbers = set(re.findall(r"\d+", text))
        self.assertIn("員工月工時彙總", text)
        self.assertIn("各部門工時", text)
        self.assertEqual(set(hours), {"管理處", "製造處"})
        for department, total in hours.items():
            self.assertIn(department, text)
            self.assertIn(str(total), numbers, department)
        self.assertIn(str(sum(hours.values())), numbers, "the grand total")
        # The sheet laid out like the pages: the cross-tab's totals in cells, the chart as an
        # image floating below them.
        dump = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tests/output/dump_xlsx.py"), pages],
                              capture_output=True, text=True, check=True).stdout
        values = {line.split("\t")[3] for line in dump.splitlines() if line.startswith("cell\t")}
        for total in list(hours.values()) + [sum(hours.values())]:
            self.assertTrue(any(re.fullmatch(r"[\d,.]+", v) and v.replace(",", "").startswith(str(total))
                                for v in values), total)
        self.assertEqual(len([line for line in dump.splitlines() if line.startswith("image\t")]), 1, dump)

    def test_split_by_department_makes_one_file_per_value(self):
        whole = self.tree.path("whole.xlsx")
        self.assertEqual(self.tree.run("--xlsx", whole).returncode, 0)
        out = self.tree.path("out")
        os.makedirs(out)
        r = self.tree.run("--pdf", os.path.join(out, "s.pdf"), "--xlsx", os.path.join(out, "s.xlsx"),
                          "--sheet", os.path.join(out, "pages.xlsx"), "--split-by", "MH013")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        departments = ["管理處", "製造處"]
        self.assertEqual(sorted(os.listdir(out)),
                         sorted("%s-%s.%s" % (n, d, e) for d in departments
                                for n, e in (("s", "pdf"), ("s", "xlsx"), ("pages", "xlsx"))))
        counts = 0
        for d in departments:
            rows = self.sheet_rows(os.path.join(out, "s-%s.xlsx" % d))
            self.assertEqual(set(rows), {d})
            counts += len(rows)
            page1 = subprocess.run(["pdftotext", "-f", "1", "-l", "1", os.path.join(out, "s-%s.pdf" % d), "-"],
                                   capture_output=True, text=True, check=True).stdout
            self.assertIn(d, page1)
            self.assertNotIn(departments[1 - departments.index(d)], page1)
            pages = set(sheet_cells(os.path.join(out, "pages-%s.xlsx" % d)).values())
            self.assertIn(d, pages)
            self.assertNotIn(departments[1 - departments.index(d)], pages)
        self.assertEqual(counts, len(self.sheet_rows(whole)))

    def test_split_file_names_replace_unsafe_characters(self):
        db = os.path.join(os.path.dirname(os.environ["KW_APPSERVER_RECORD"]), "sample.db")
        value = '.a/b\\c:d*e?f"g<h>i|j\t.'
        subprocess.run(["sqlite3", db, "UPDATE WYTNC SET NC009='%s' WHERE rowid=(SELECT MIN(rowid) FROM WYTNC "
                        "WHERE NC001='B''01' AND NC006='1')" % value], check=True)
        out = self.tree.path("out")
        os.makedirs(out)
        r = self.tree.run("--xlsx", os.path.join(out, "s.xlsx"), "--split-by", "nc009",
                          "--mh001-from", "B'01", "--mh001-to", "B'01")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("s-_a_b_c_d_e_f_g_h_i_j__.xlsx", os.listdir(out))

    def test_split_names_unique_without_regard_to_case(self):
        """Values whose names collide, by the unsafe-character rule, by a number given before, or
        by case alone (one file on Windows), each get a file of their own: none replaces another.
        A second run into the same folder writes nothing and says which file is there."""
        db = os.path.join(os.path.dirname(os.environ["KW_APPSERVER_RECORD"]), "sample.db")
        values = ["x_", "x:", "x__2", "Day", "DAY", "day", "Äpfel", "äPFEL"]
        con = sqlite3.connect(db)
        rows = [r[0] for r in con.execute(
            "SELECT rowid FROM WYTNC WHERE NC001 IN ('A0002','A0003') AND NC006='1' ORDER BY rowid")]
        self.assertGreaterEqual(len(rows), len(values))
        before = {r: con.execute("SELECT NC009 FROM WYTNC WHERE rowid=?", (r,)).fetchone()[0] for r in rows}
        try:
            for i, r in enumerate(rows):
                con.execute("UPDATE WYTNC SET NC009=? WHERE rowid=?", (values[i % len(values)], r))
            con.commit()
            out = self.tree.path("out")
            os.makedirs(out)
            args = ["--xlsx", os.path.join(out, "s.xlsx"), "--split-by", "NC009",
                    "--mh001-from", "A0002", "--mh001-to", "A0003"]
            r = self.tree.run(*args)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            files = sorted(os.listdir(out))
            self.assertEqual(len(files), len(values), files)
            self.assertEqual(len({f.casefold() for f in files}), len(files), files)
            shown = []
            for f in files:
                cells = sheet_cells(os.path.join(out, f))
                texts = {cells["L%d" % n] for n in range(3, 100) if "A%d" % n in cells and "L%d" % n in cells}
                self.assertEqual(len(texts), 1, (f, texts))
                shown += texts
            self.assertEqual(sorted(shown), sorted(values))
            self.assertIn("s-x_.xlsx", files)
            self.assertIn("s-x__2.xlsx", files)

            again = self.tree.run(*args)
            self.assertEqual(again.returncode, 5, again.stderr)
            self.assertIn("is there already", again.stderr)
            self.assertEqual(sorted(os.listdir(out)), files)
        finally:
            for r, v in before.items():
                con.execute("UPDATE WYTNC SET NC009=? WHERE rowid=?", (v, r))
            con.commit()
            con.close()

    def test_split_refuses_a_file_of_another_case_in_the_folder(self):
        out = self.tree.path("out")
        os.makedirs(out)
        mine = os.path.join(out, "S-管理處.XLSX")
        with open(mine, "w") as f:
            f.write("the user's")
        r = self.tree.run("--xlsx", os.path.join(out, "s.xlsx"), "--split-by", "MH013")
        self.assertEqual(r.returncode, 5, r.stderr)
        self.assertIn("s-管理處.xlsx", r.stderr)
        self.assertEqual(os.listdir(out), ["S-管理處.XLSX"])
        with open(mine) as f:
            self.assertEqual(f.read(), "the user's")

    def run_on_terminal(self, *args):
        """Runs kwreport with stderr on a pseudo-terminal; returns (code, what it showed there)."""
        master, slave = pty.openpty()
        cmd = [KWREPORT, "--root", self.tree.root, "--database", "DEMO", "--user", "admin"] + list(args)
        p = subprocess.Popen(cmd, stderr=slave, stdout=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        while True:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        os.close(master)
        return p.wait(), shown.decode("utf-8", "replace")

    def test_progress_line_on_a_terminal_only(self):
        xlsx = self.tree.path("r.xlsx")
        code, shown = self.run_on_terminal("--xlsx", xlsx)
        self.assertEqual(code, 0)
        self.assertIn("189 rows", shown)
        self.assertIn(xlsx + " ", shown)
        self.assertNotIn("\n", shown)
        self.assertTrue(shown.endswith("\r\x1b[K"), repr(shown[-20:]))
        self.assertEqual(self.run_on_terminal("--xlsx", xlsx, "--quiet"), (0, ""))
        # A failure clears the line, then prints its one line.
        code, shown = self.run_on_terminal("--xlsx", self.tree.path("none/r.xlsx"))
        self.assertEqual(code, 5)
        self.assertRegex(shown, r"\r\x1b\[Kkwreport: [^\r]*\r?\n$")

    def test_times_name_each_stage_with_its_time_and_peak_memory(self):
        pdf, xlsx = self.tree.path("r.pdf"), self.tree.path("r.xlsx")
        r = self.tree.run("--pdf", pdf, "--xlsx", xlsx, "--times")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stderr.splitlines()
        stages = [re.match(r"(.*): (\d+\.\d{3}) s, peak memory (\d+\.\d) MiB$", l) for l in lines]
        self.assertTrue(all(stages), lines)
        self.assertEqual([m.group(1) for m in stages], ["189 rows", "189 pages", pdf, xlsx])
        peaks = [float(m.group(3)) for m in stages]
        self.assertGreater(peaks[0], 1)
        self.assertEqual(peaks, sorted(peaks), "a peak so far never falls")
        # In the installation's language, Chinese here.
        tree = Tree(language="install/Language")
        try:
            r = tree.run("--xlsx", tree.path("r.xlsx"), "--times")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stderr, r"^189 筆：\d+\.\d{3} 秒，記憶體峰值 \d+\.\d MiB\n")
        finally:
            tree.remove()

    def test_help_prints_the_usage_and_succeeds(self):
        for flag in ("--help", "-h"):
            r = subprocess.run([KWREPORT, flag], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith("usage: kwreport --root DIR"), r.stdout)
            self.assertEqual(r.stderr, "")

    def test_messages_follow_the_installed_language(self):
        # kwreport reads the installed language set: the template reader's and the server's
        # texts follow it, Chinese in a Chinese installation.
        cases = [
            # (language set, tree change, expected code, texts in the error line)
            ("install/Language/en", "template", 4,
             ["is malformed: line 1: not a report template: the first line must be"]),
            ("install/Language", "template", 4, ["格式錯誤：第 1 行：不是報表範本：第一行必須是"]),
            ("install/Language/en", "noserver", 3, ["cannot be reached"]),
            ("install/Language", "noserver", 3, ["無法連線到應用程式伺服器 127.0.0.1:1"]),
        ]
        for language, change, code, texts in cases:
            with self.subTest(language=language, change=change):
                tree = Tree(port="1" if change == "noserver" else None, language=language)
                try:
                    if change == "template":
                        os.makedirs(tree.path("c_rpt"))
                        with open(tree.path("c_rpt/KWTD08.fr3"), "w") as f:
                            f.write("<?xml version=\"1.0\"?><TfrxReport><broken")
                    r = tree.run("--pdf", tree.path("out.pdf"))
                    self.assertEqual(r.returncode, code, r.stderr)
                    for text in texts:
                        self.assertIn(text, r.stderr)
                finally:
                    tree.remove()

    def test_exit_codes(self):
        pdf = self.tree.path("out.pdf")
        cases = [
            # (name, arguments, tree change, expected code, text in the error line)
            ("no options", None, None, 2, "--root"),
            ("unknown option", ["--pdf", pdf, "--colour", "red"], None, 2, "--colour"),
            ("value missing", ["--pdf"], None, 2, "--pdf"),
            ("no output", [], None, 2, "--xlsx"),
            ("split by no field", ["--pdf", pdf, "--split-by", "MH099"], None, 2, "MH099"),
            ("no rows", ["--pdf", pdf, "--mh001-from", "ZZZZZ"], None, 1, "No data matches the conditions."),
            ("no server", ["--pdf", pdf], "noserver", 3, ""),
            ("server identifier no GUID", ["--pdf", pdf], "badguid", 3, "GUID"),
            ("unknown database", ["--pdf", pdf], "nodb", 3, ""),
            ("broken template", ["--pdf", pdf], "template", 4, ""),
            ("output folder missing", ["--pdf", self.tree.path("none/out.pdf")], None, 5, ""),
            ("sheet folder missing", ["--xlsx", self.tree.path("none/out.xlsx")], None, 5, ""),
            ("font missing", ["--pdf", pdf, "--font", self.tree.path("none.ttf")], "earlier", 5, ""),
            ("font is a folder", ["--pdf", pdf, "--font", "FOLDER"], None, 5, "cannot read the font file"),
            # The page spool on a full temporary disk is the output's fault, not the template's.
            ("spool on a full disk", ["--pdf", pdf], "fulldisk", 5, "cannot write the page spool"),
            ("pdf and sheet one file", ["--pdf", pdf, "--xlsx", pdf], None, 2, "same file"),
            ("pages' sheet and export's sheet one file", ["--sheet", "r.xlsx", "--xlsx", "R.XLSX"], None, 2,
             "--sheet and --xlsx name the same file"),
            ("pages' sheet folder missing", ["--sheet", self.tree.path("none/out.xlsx")], None, 5, ""),
            ("broken template for the pages' sheet", ["--sheet", pdf], "template", 4, ""),
        ]
        for name, args, change, code, text in cases:
            with self.subTest(name):
                tree = Tree(port="1") if change == "noserver" else Tree(guid="{nope}") if change == "badguid" else Tree()
                try:
                    if change == "template":
                        os.makedirs(tree.path("c_rpt"))
                        with open(tree.path("c_rpt/KWTD08.fr3"), "w") as f:
                            f.write("<?xml version=\"1.0\"?><TfrxReport><broken")
                    out = tree.path(os.path.basename(pdf))
                    if change == "earlier":
                        with open(out, "w") as f:
                            f.write("earlier")
                    if args is None:
                        r = subprocess.run([KWREPORT], capture_output=True, text=True)
                    else:
                        args = [out if a == pdf else tree.root if a == "FOLDER" else a for a in args]
                        r = tree.run(*args, database="NOSUCH" if change == "nodb" else "DEMO",
                                     file_size_limit=1024 if change == "fulldisk" else None)
                    self.assertEqual(r.returncode, code, r.stderr)
                    first = r.stderr.splitlines()[0] if r.stderr else ""
                    self.assertTrue(first.startswith("kwreport: "), r.stderr)
                    self.assertIn(text, first)
                    if code not in (0, 2):
                        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                    if code in (1, 3, 4):
                        self.assertFalse(os.path.exists(out))
                    if change == "earlier":
                        # A failed run leaves the earlier file as it was.
                        with open(out) as f:
                            self.assertEqual(f.read(), "earlier")
                        self.assertEqual(sorted(os.listdir(tree.root)), ["Language", "c_dsbin", "out.pdf"])
                finally:
                    tree.remove()


# The rows of the report engine's golden dump (tests/report/prepare_test.cpp, SmallDataset),
# as the main query returns them: MH001, MH002, MH003, MH011, department name, MD002, NC002,
# NC008, NC004, NC005, NC009. An employee has one sex in a database, so E001's second row
# keeps "M" where the engine's dataset has "W " (both print as 男).
GOLDEN_ROWS = [
    ("E001", "王小明", "M", "20190301", "生產部", "作業員", "20240501", " N ", "", "", "夜間巡檢"),
    ("E001", "王小明", "M", "20190301", "生產部", "作業員", "20240501", "D", "", "", "交接"),
    ("E002", "李美玲", "W", "2020", "品管部", "檢驗員", "202405", "N", "", "", ""),
    ("E003", "陳大文", "M", "", "業務部", "專員", "", "", "", "", "出差"),
]


def golden_pages():
    """The texts of each page of the golden dump, in dump order."""
    pages = []
    with open(os.path.join(SOURCE, "tests/report/golden/default_template.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("page "):
                pages.append([])
            m = re.match(r'\s+memo (\S+) \S+ \S+ "(.*)"$', line)
            if m:
                pages[-1].append((m.group(1), m.group(2)))
    return pages


class SameAsTheGoldenPagesTest(unittest.TestCase):
    """kwreport's PDF for the golden dump's rows, served from a database of their own by a
    server of its own: the dump's page count and its page-1 texts."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kwreport-golden.")
        db = sqlite3.connect(os.path.join(self.work, "golden.db"))
        db.executescript(
            "CREATE TABLE ZEBML (ML001 TEXT, ML003 TEXT);"
            "CREATE TABLE ZEBMA (MA001 TEXT, MA002 TEXT, MA011 TEXT);"
            "CREATE TABLE WYTMH (MH001 TEXT, MH002 TEXT, MH003 TEXT, MH011 TEXT, MH013 TEXT, MH014 TEXT);"
            "CREATE TABLE KOVMA (MA001 TEXT, MA002 TEXT, MA006 TEXT, MA010 TEXT);"
            "CREATE TABLE WYTMD (MD001 TEXT, MD002 TEXT);"
            "CREATE TABLE WYTNC (NC001 TEXT, NC002 TEXT, NC004 TEXT, NC005 TEXT, NC006 TEXT, NC008 TEXT,"
            " NC009 TEXT);"
            "INSERT INTO ZEBML VALUES ('01', '公司');")
        employees = []
        for r in GOLDEN_ROWS:
            if r[0] not in employees:
                employees.append(r[0])
                # A department that is its own parent and grandparent: the query's three joins
                # end on its name.
                db.execute("INSERT INTO KOVMA VALUES (?, ?, ?, ?)", ("D" + r[0], r[4], "D" + r[0], "D" + r[0]))
                db.execute("INSERT INTO WYTMD VALUES (?, ?)", ("J" + r[0], r[5]))
                db.execute("INSERT INTO WYTMH VALUES (?, ?, ?, ?, ?, ?)", (r[0], r[1], r[2], r[3], "D" + r[0], "J" + r[0]))
            db.execute("INSERT INTO WYTNC VALUES (?, ?, ?, ?, '1', ?, ?)", (r[0], r[6], r[8], r[9], r[7], r[10]))
        db.commit()
        db.close()
        with open(os.path.join(self.work, "server.conf"), "w") as f:
            f.write("port = 0\nguid = %s\ndatabase.DEMO = golden.db\nuser.admin = Y\n"
                    % os.environ["KW_APPSERVER_GUID"])
        server = os.path.join(os.environ["KW_NATIVE_BUILD"], "appserver/kwappserver")
        self.log = open(os.path.join(self.work, "server.log"), "w+")
        self.server = subprocess.Popen([server, "--config", os.path.join(self.work, "server.conf")],
                                       stderr=self.log)
        port = None
        for _ in range(100):
            self.log.seek(0)
            m = re.search(r"listening on [0-9.]+:(\d+)", self.log.read())
            if m:
                port = m.group(1)
                break
            if self.server.poll() is not None:
                break
            time.sleep(0.1)
        self.assertIsNotNone(port, "the golden rows' server did not start")
        self.tree = Tree(port=port)
        # The dump answers the variable Company with "公司" and no other: a language file
        # with that one message.
        text = "[message]\r\nCompany=公司\r\n"
        with open(self.tree.path("Language/KWTD08_set.ini"), "wb") as f:
            f.write(b"\xff\xfe" + text.encode("utf-16-le"))

    def tearDown(self):
        self.tree.remove()
        self.server.terminate()
        self.server.wait()
        self.log.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def test_page_count_and_page1_texts_of_the_golden_dump(self):
        pdf = self.tree.path("r.pdf")
        r = self.tree.run("--pdf", pdf)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        pages = golden_pages()
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertEqual(int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1]), len(pages))
        page1 = subprocess.run(["pdftotext", "-f", "1", "-l", "1", pdf, "-"], capture_output=True, text=True,
                               check=True).stdout
        # Every text of the dump's first page, but the run date (Memo1), which is today's
        # here. A memo narrower than its text wraps it, so the page's characters are
        # compared, each as often as the dump has it.
        expected = collections.Counter("".join(t for name, t in pages[0] if name != "Memo1"))
        text = "".join(page1.split())
        today = datetime.date.today()
        dates = [d for d in (today.strftime(f) for f in ("%Y/%m/%d", "%Y%m%d", "%Y-%m-%d")) if d in text]
        self.assertTrue(dates, "the run date on page 1")
        actual = collections.Counter(text.replace(dates[0], "", 1))
        self.assertEqual(actual, expected, "extra %s, missing %s" % (actual - expected, expected - actual))


if __name__ == "__main__":
    KWREPORT, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

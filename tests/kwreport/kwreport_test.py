"""kwreport end to end against the reference server (run by scripts/with-appserver.sh):
the statement it sends, the PDF's pages and page-1 texts, the sheet's cells, and every
exit code. usage: kwreport_test.py KWREPORT SOURCE_DIR"""
import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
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
    """An installation root with client settings and the English language files."""

    def __init__(self, port=None, guid=None):
        self.root = tempfile.mkdtemp(prefix="kwreport.")
        os.makedirs(os.path.join(self.root, "c_dsbin"))
        shutil.copytree(os.path.join(SOURCE, "install/Language/en"), os.path.join(self.root, "Language"))
        port = port if port is not None else os.environ["KW_APPSERVER_PORT"]
        guid = guid if guid is not None else os.environ["KW_APPSERVER_GUID"]
        with open(os.path.join(self.root, "c_dsbin/QMZClient.Ini"), "w", newline="") as f:
            f.write("[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerPort=%s\r\nServerGUID=%s\r\n"
                    % (port, guid))

    def path(self, name):
        return os.path.join(self.root, name)

    def run(self, *args, database="DEMO"):
        cmd = [KWREPORT, "--root", self.root, "--database", database, "--user", "admin"] + list(args)
        return subprocess.run(cmd, capture_output=True, text=True)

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

    def test_whole_sample_has_more_pages_than_one_employee(self):
        pdf_all, pdf_one = self.tree.path("all.pdf"), self.tree.path("one.pdf")
        self.assertEqual(self.tree.run("--pdf", pdf_all).returncode, 0)
        self.assertEqual(self.tree.run("--pdf", pdf_one, "--mh001-from", "B'01", "--mh001-to", "B'01").returncode, 0)

        def pages(p):
            info = subprocess.run(["pdfinfo", p], capture_output=True, text=True, check=True).stdout
            return int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])
        self.assertGreater(pages(pdf_all), pages(pdf_one))

    def sheet_rows(self, path):
        cells = sheet_cells(path)
        return [cells["F%d" % r] for r in range(3, 100000) if "A%d" % r in cells]

    def test_split_by_department_makes_one_file_per_value(self):
        whole = self.tree.path("whole.xlsx")
        self.assertEqual(self.tree.run("--xlsx", whole).returncode, 0)
        out = self.tree.path("out")
        os.makedirs(out)
        r = self.tree.run("--pdf", os.path.join(out, "s.pdf"), "--xlsx", os.path.join(out, "s.xlsx"),
                          "--split-by", "MH013")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        departments = ["管理處", "製造處"]
        self.assertEqual(sorted(os.listdir(out)),
                         sorted("s-%s.%s" % (d, e) for d in departments for e in ("pdf", "xlsx")))
        counts = 0
        for d in departments:
            rows = self.sheet_rows(os.path.join(out, "s-%s.xlsx" % d))
            self.assertEqual(set(rows), {d})
            counts += len(rows)
            page1 = subprocess.run(["pdftotext", "-f", "1", "-l", "1", os.path.join(out, "s-%s.pdf" % d), "-"],
                                   capture_output=True, text=True, check=True).stdout
            self.assertIn(d, page1)
            self.assertNotIn(departments[1 - departments.index(d)], page1)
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

    def test_help_prints_the_usage_and_succeeds(self):
        for flag in ("--help", "-h"):
            r = subprocess.run([KWREPORT, flag], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(r.stdout.startswith("usage: kwreport --root DIR"), r.stdout)
            self.assertEqual(r.stderr, "")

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
                        args = [out if a == pdf else a for a in args]
                        r = tree.run(*args, database="NOSUCH" if change == "nodb" else "DEMO")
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


if __name__ == "__main__":
    KWREPORT, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

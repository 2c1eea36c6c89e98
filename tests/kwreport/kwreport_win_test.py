"""kwreport's Windows build under Wine beside the native build, both against the reference
server (run by scripts/with-appserver.sh): for the same bounds both write the same PDF (page
count and page-1 texts) and the same sheet (every line of the dump), split files with the
same names, and the same exit codes; and the sheet equals the condition window's export
that the Windows tests saved for the same bounds; and the console is put back after a run.
usage: kwreport_win_test.py KWREPORT_EXE NATIVE_KWREPORT SOURCE_DIR WINDOW_EXPORT_XLSX CONSOLE_STATE_EXE"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

EXE = NATIVE = SOURCE = WINDOW_EXPORT = CONSOLE_STATE = None
# The files of the font map's stand-ins (report/export/font_map.txt), which the native build
# draws with.
FONTS = sorted({line.split("\t")[2] for line in open(os.path.join(os.path.dirname(__file__),
                                                                 "../../report/export/font_map.txt"),
                                                    encoding="utf-8")
                if line.strip() and not line.startswith("#")})


def windows_path(path):
    """The Wine drive that maps the whole file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Tree:
    """An installation root with client settings, a language set and, for the Windows
    build's default font search, the native build's fonts in its Fonts folder."""

    def __init__(self, language="en", port=None):
        self.root = tempfile.mkdtemp(prefix="kwreport-win.")
        os.makedirs(os.path.join(self.root, "c_dsbin"))
        os.makedirs(os.path.join(self.root, "Fonts"))
        for font in FONTS:
            os.symlink(font, os.path.join(self.root, "Fonts", os.path.basename(font)))
        src = os.path.join(SOURCE, "install/Language", "en" if language == "en" else "")
        os.makedirs(os.path.join(self.root, "Language"))
        for f in ("Language.ini", "KWTD08_set.ini"):
            shutil.copy(os.path.join(src, f), os.path.join(self.root, "Language", f))
        port = port if port is not None else os.environ["KW_APPSERVER_PORT"]
        with open(os.path.join(self.root, "c_dsbin/QMZClient.Ini"), "w", newline="") as f:
            f.write("[ServerInformation]\r\nComputerName=127.0.0.1\r\nServerPort=%s\r\nServerGUID=%s\r\n"
                    % (port, os.environ["KW_APPSERVER_GUID"]))

    def path(self, *names):
        return os.path.join(self.root, *names)

    def run(self, windows, *args):
        """Runs one build; paths among the arguments are given in its own form."""
        conv = windows_path if windows else (lambda p: p)
        out = []
        for a in args:
            out.append(conv(a) if isinstance(a, Out) else a)
        cmd = ([os.path.join(SOURCE, "scripts/wine-run"), EXE] if windows else [NATIVE])
        cmd += ["--root", conv(self.root), "--database", "DEMO", "--user", "admin"] + out
        return subprocess.run(cmd, capture_output=True)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Out(str):
    """An argument that is a path."""


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int([l for l in info.splitlines() if l.startswith("Pages:")][0].split()[1])


def pdf_page1(path):
    return subprocess.run(["pdftotext", "-f", "1", "-l", "1", path, "-"], capture_output=True, text=True,
                          check=True).stdout


def sheet_dump(path):
    return subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "tests/output/dump_xlsx.py"), path],
                          capture_output=True, text=True, check=True).stdout.splitlines()


def first_line(stderr):
    lines = stderr.decode("utf-8", "replace").replace("\r\n", "\n").splitlines()
    return lines[0] if lines else ""


class WindowsBuildTest(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()

    def tearDown(self):
        self.tree.remove()

    def outputs(self, windows, name, *args):
        folder = self.tree.path(name)
        os.makedirs(folder)
        r = self.tree.run(windows, "--pdf", Out(os.path.join(folder, "r.pdf")),
                          "--xlsx", Out(os.path.join(folder, "r.xlsx")), *args)
        self.assertEqual((r.returncode, first_line(r.stderr)), (0, ""), name)
        return folder

    def test_same_files_as_the_native_build(self):
        cases = [
            ("whole sample", []),
            ("one employee, a quote in the bounds", ["--mh001-from", "B'01", "--mh001-to", "B'01"]),
            # Group values in Chinese become file names.
            ("split by department", ["--nc002-to", "20110830", "--split-by", "MH013"]),
        ]
        for n, (name, args) in enumerate(cases):
            with self.subTest(name):
                # Folders named in Chinese: UTF-8 paths through the Windows command line.
                native = self.outputs(False, "原生%d" % n, *args)
                windows = self.outputs(True, "視窗%d" % n, *args)
                files = sorted(os.listdir(native))
                self.assertEqual(sorted(os.listdir(windows)), files)
                self.assertGreaterEqual(len(files), 4 if "--split-by" in args else 2)
                for f in files:
                    a, b = os.path.join(native, f), os.path.join(windows, f)
                    if f.endswith(".pdf"):
                        self.assertEqual(pdf_pages(b), pdf_pages(a), f)
                        self.assertEqual(pdf_page1(b), pdf_page1(a), f)
                    else:
                        self.assertEqual(sheet_dump(b), sheet_dump(a), f)

    def test_same_exit_codes_and_error_lines(self):
        pdf = Out(self.tree.path("out.pdf"))
        cases = [
            # (name, arguments, same error line on both)
            ("no rows", ["--pdf", pdf, "--mh001-from", "ZZZZZ"], True),
            ("usage", ["--pdf", pdf, "--colour", "red"], True),
            ("output folder missing", ["--xlsx", Out(self.tree.path("none", "out.xlsx"))], False),
        ]
        for name, args, same_text in cases:
            with self.subTest(name):
                a, b = self.tree.run(False, *args), self.tree.run(True, *args)
                self.assertEqual(b.returncode, a.returncode, b.stderr)
                self.assertTrue(first_line(b.stderr).startswith("kwreport: "), b.stderr)
                if same_text:
                    self.assertEqual(first_line(b.stderr), first_line(a.stderr))
        unreachable = Tree(port="1")
        try:
            r = unreachable.run(True, "--pdf", Out(unreachable.path("out.pdf")))
            self.assertEqual(r.returncode, 3, r.stderr)
            self.assertFalse(os.path.exists(unreachable.path("out.pdf")))
        finally:
            unreachable.remove()

    def test_console_put_back_on_every_exit(self):
        """kwreport switches the console to UTF-8 and stderr to line-rewriting sequences; the
        console it ran in has its own code page and mode again afterwards, whichever way the
        run ended."""
        cases = [
            ("written", ["--xlsx", Out(self.tree.path("out.xlsx"))]),
            ("help", ["--help"]),
            ("usage fault", ["--colour", "red"]),
            ("no rows", ["--pdf", Out(self.tree.path("out.pdf")), "--mh001-from", "ZZZZZ"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                seen = self.tree.path("console.txt")
                # No quotes in the command (Wine would escape them past cmd's reading): these paths
                # have no blanks. stderr stays on the console, as a user at a prompt has it.
                line = " ".join(windows_path(a) if isinstance(a, Out) else a for a in args)
                command = ('chcp 437 > NUL & {state} > {seen} & {exe} --root {root} --database DEMO'
                           ' --user admin {line} > NUL & {state} >> {seen}').format(
                    state=windows_path(CONSOLE_STATE), seen=windows_path(seen), exe=windows_path(EXE),
                    root=windows_path(self.tree.root), line=line)
                # A console of its own: without one there is nothing to change. No pipes: the
                # desktop process that the console window starts would hold them open.
                subprocess.run([os.path.join(SOURCE, "scripts/wine-run"), "wineconsole", "cmd", "/c", command],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                with open(seen) as f:
                    before, after = f.read().splitlines()
                self.assertTrue(before.startswith("code page 437,"), before)
                self.assertEqual(after, before)
                os.remove(seen)

    def test_sheet_equals_the_windows_export(self):
        """The Windows export test's bounds (two records, one of them exported) and its
        Chinese language set: the sheet kwreport writes is the one the window saved."""
        self.assertTrue(os.path.exists(WINDOW_EXPORT), "the Windows export test saves " + WINDOW_EXPORT)
        tree = Tree(language="zh")
        try:
            xlsx = Out(tree.path("r.xlsx"))
            r = tree.run(True, "--xlsx", xlsx, "--mh001-from", "B'01", "--mh001-to", "B0002",
                         "--nc002-from", "20110823", "--nc002-to", "20110823")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(sheet_dump(xlsx), sheet_dump(WINDOW_EXPORT))
        finally:
            tree.remove()


if __name__ == "__main__":
    EXE, NATIVE, SOURCE, WINDOW_EXPORT, CONSOLE_STATE = sys.argv[1:6]
    unittest.main(argv=sys.argv[:1], verbosity=2)

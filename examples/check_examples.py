#!/usr/bin/env python3
"""Runs every example report with a quorvelrun and compares the documents
with the expected ones in examples/expected/.

    python3 examples/check_examples.py [--update] [--windows-paths]
        [--out DIR] [--sql auto|yes|no] [--only TEMPLATE]
        -- QUORVELRUN [WRAPPER ARGS...]

QUORVELRUN is the launcher to run, with anything that must come before the
template path: build/native/bin/quorvelrun natively, or
"wine build/win32/bin/quorvelrun.exe" (with --windows-paths, so that the
template path is given as Z:\\...). Each run gets flags 25: tables and output
in the template's folder, no progress window, no opening of the document.
The examples are copied into DIR (a new temporary folder by default), where
the finished documents stay; their paths are printed.

The run's date and time in the titles are compared as patterns: expected
documents hold "@DATE@" (dd.mm.yy) and "@TIME@" (hh:mm) there. --update
writes the expected documents from this run instead of comparing.

The SQL example (QSO_SQL.TXS over QSO_LOG.SQL and the SQLite database
QSO_LOG.DB) gets the absolute path of the copied database written into its
settings file. --sql auto runs it natively and leaves it out with
--windows-paths, because Wine's own ADO returns no rows (the Wine tests run
it against the stand-in ADO server). --only runs one template.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")
FLAGS = "25"  # RF_TEMPLATE_FOLDER | RF_NO_PROGRESS | RF_NO_OPEN
REPORTS = [  # template, document it writes, whether its title has the date
    ("QSO_BY_BAND.SAB", "QSO_BY_BAND.rtf", True),
    ("QSO_LOG.SBX", "QSO_LOG.xml", True),
    ("QSO_LOG.TXH", "QSO_LOG.html", True),
    ("QSO_LOG.TXS", "QSO_LOG.TXT", True),
    ("DX_SPOTS.TXS", "DX_SPOTS.TXT", False),
    ("AWARDS.TXH", "AWARDS.html", False),
    ("QSO_SQL.TXS", "QSO_SQL.TXT", True),
]
SQL_REPORTS = {"QSO_SQL.TXS"}
INPUTS = ["QSO_LOG.DBF", "QSO_LOG.FPT", "DX_SPOTS.LMK", "AWARDS.DAT",
          "QSO_LOG.DB", "QSO_LOG.SQL"]
DATE = re.compile(rb"\d\d\.\d\d\.\d\d")
TIME = re.compile(rb"\d\d:\d\d")


def mask_title(document):
    """The document with the first date and the first time after it (the
    title's _DATE_ and _TIME_) replaced by their placeholders."""
    m = DATE.search(document)
    if not m:
        return document
    document = document[:m.start()] + b"@DATE@" + document[m.end():]
    t = TIME.search(document, m.start())
    if t:
        document = document[:t.start()] + b"@TIME@" + document[t.end():]
    return document


def matches(expected, actual):
    pieces = re.split(rb"(@DATE@|@TIME@)", expected)
    pattern = b"".join(DATE.pattern if p == b"@DATE@" else
                       TIME.pattern if p == b"@TIME@" else re.escape(p)
                       for p in pieces)
    return re.fullmatch(pattern, actual, re.DOTALL) is not None


def first_difference(expected, actual):
    for i, (a, b) in enumerate(zip(expected, actual)):
        if a != b:
            return i
    return min(len(expected), len(actual))


def point_settings_at(out, windows_paths):
    """Writes the copied database's absolute path into the copied settings
    file of the SQL example."""
    settings = os.path.join(out, "QSO_LOG.SQL")
    database = os.path.join(out, "QSO_LOG.DB")
    if windows_paths:
        database = "Z:" + database.replace("/", "\\")
    with open(settings, "rb") as f:
        text = f.read()
    text = text.replace(b"Database=QSO_LOG.DB", b"Database=" + database.encode("cp1251"))
    with open(settings, "wb") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--windows-paths", action="store_true")
    parser.add_argument("--out")
    parser.add_argument("--sql", choices=["auto", "yes", "no"], default="auto")
    parser.add_argument("--only")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    out = args.out or tempfile.mkdtemp(prefix="vendrel_examples_")
    os.makedirs(out, exist_ok=True)
    out = os.path.abspath(out)
    for name in INPUTS + [t for t, _, _ in REPORTS]:
        shutil.copy(os.path.join(HERE, name), out)
    point_settings_at(out, args.windows_paths)
    run_sql = args.sql == "yes" or (args.sql == "auto" and not args.windows_paths)
    reports = [r for r in REPORTS
               if (run_sql or r[0] not in SQL_REPORTS)
               and (not args.only or r[0] == args.only)]

    failures = 0
    for template, document, titled in reports:
        path = os.path.join(out, template)
        if args.windows_paths:
            path = "Z:" + path.replace("/", "\\")
        target = os.path.join(out, document)
        if os.path.exists(target):
            os.remove(target)
        started = time.time()
        run = subprocess.run(args.command + [path, FLAGS],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             timeout=120)
        if run.returncode != 0 or not os.path.exists(target):
            print("FAIL %s: exit %d, %s" % (template, run.returncode,
                                           run.stderr.decode(errors="replace")))
            failures += 1
            continue
        with open(target, "rb") as f:
            actual = f.read()
        expected_path = os.path.join(EXPECTED, document)
        if args.update:
            os.makedirs(EXPECTED, exist_ok=True)
            with open(expected_path, "wb") as f:
                f.write(mask_title(actual) if titled else actual)
            print("wrote %s" % expected_path)
            continue
        with open(expected_path, "rb") as f:
            expected = f.read()
        if matches(expected, actual):
            print("ok   %s -> %s (%.1f s)" % (template, target,
                                             time.time() - started))
        else:
            at = first_difference(mask_title(actual) if titled else actual,
                                  expected)
            print("FAIL %s -> %s differs from %s near byte %d" % (
                template, target, expected_path, at))
            failures += 1
    print("%d passed, %d failed" % (len(reports) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

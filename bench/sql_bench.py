#!/usr/bin/env python3
"""Benchmark of a grouped report over a large SQLite table through ODBC.

    /usr/bin/python3 bench/sql_bench.py --quorvelrun build/release/bin/quorvelrun \
        [--records 1000000] [--dir DIR]

Writes QSO.DB (table qso: band, call, mode, freq, pwr; sorted by band) with
Python's sqlite3, the settings file QSO.SQL and the DBF benchmark's text
template over it (grouping on BAND, a record counter, a change count and
sums), then runs side by side:

  report   quorvelrun TEMPLATE 25 --extra "Driver=SQLite3;Database=QSO.DB"
  python   Python's sqlite3 running the same command and writing the same text

checks that both wrote the same bytes, and prints records/s and peak RSS of
each (GNU time), and the report's peak RSS at a tenth of the rows, which
shows whether memory stays flat in the row count. Build quorvelrun without
sanitizers (-DVC_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release).
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report_bench import BANDS, MODES, measure  # noqa: E402

COMMAND = "SELECT band, call, mode, freq, pwr FROM qso ORDER BY id"
TEMPLATE = (
    "QSO LOG\n"
    "[<QSO.SQL][<BAND]Band [BAND]\n"
    "[<Detail][CNTR:N] [CALL] [MODE] [FREQ] [PWR]\n"
    "[Detail>]Total [BAND]: [CNT:CALL] calls, [%.0f:SUM:PWR] W\n"
    "[BAND>]All bands: [%.0f:SUM:PWR] W\n"
    "[QSO.SQL>]")

# The report's rules for these columns: a double without a format prints
# with two decimals, an integer as it is.
PYTHON_REPORT = r'''
import sqlite3, sys
db, out_path, command = sys.argv[1], sys.argv[2], sys.argv[3]
con = sqlite3.connect(db)
with open(out_path, "w", encoding="cp1251", newline="") as out:
    out.write("QSO LOG\n")
    band = None; n = 0; changes = 0; last_call = None; band_sum = 0; total = 0
    for b, call, mode, freq, pwr in con.execute(command):
        if b != band:
            if band is not None:
                out.write("Total %s: %d calls, %.0f W\n" % (band, changes, band_sum))
            band = b; changes = 0; last_call = None; band_sum = 0
            out.write("Band %s\n" % band)
        n += 1
        if call != last_call:
            changes += 1; last_call = call
        band_sum += pwr; total += pwr
        out.write("%d %s %s %.2f %d\n" % (n, call, mode, freq, pwr))
    if band is not None:
        out.write("Total %s: %d calls, %.0f W\n" % (band, changes, band_sum))
    out.write("All bands: %.0f W\n" % total)
'''


def write_database(path, records):
    if os.path.exists(path):
        os.remove(path)
    con = sqlite3.connect(path)
    con.execute("CREATE TABLE qso (id INTEGER PRIMARY KEY, band TEXT, call TEXT, mode TEXT,"
                " freq DOUBLE, pwr INTEGER)")
    per_band = (records + len(BANDS) - 1) // len(BANDS)

    def rows():
        for i in range(records):
            yield (BANDS[min(i // per_band, len(BANDS) - 1)], "UA%dAB%d" % (i % 10, (i // 3) % 100),
                   MODES[i % 4], 1.8 + (i % 2000) / 100.0, 5 + i % 95)
    con.executemany("INSERT INTO qso (band, call, mode, freq, pwr) VALUES (?, ?, ?, ?, ?)", rows())
    con.commit()
    con.close()


def run_report(quorvelrun, work, records):
    write_database(os.path.join(work, "QSO.DB"), records)
    t, cpu, rss = measure([quorvelrun, os.path.join(work, "bench.txs"), "25", "--extra",
                           "Driver=SQLite3;Database=" + os.path.join(work, "QSO.DB")], work)
    return t, cpu, rss


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvelrun", required=True)
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--dir")
    args = parser.parse_args()
    quorvelrun = os.path.abspath(args.quorvelrun)
    work = args.dir or tempfile.mkdtemp(prefix="sql_bench_")
    os.makedirs(work, exist_ok=True)
    try:
        with open(os.path.join(work, "bench.txs"), "w") as f:
            f.write(TEMPLATE)
        with open(os.path.join(work, "QSO.SQL"), "w") as f:
            f.write("[Quorvel]\nCommand=%s\n" % COMMAND)
        small = max(args.records // 10, 1)
        _, _, small_rss = run_report(quorvelrun, work, small)
        rows = [("report",) + run_report(quorvelrun, work, args.records)]
        report_out = os.path.join(work, "bench.TXT")
        out_size = os.path.getsize(report_out)
        script = os.path.join(work, "report.py")
        with open(script, "w") as f:
            f.write(PYTHON_REPORT)
        py_out = os.path.join(work, "py.out")
        rows.append(("python",) + measure(["/usr/bin/python3", script, os.path.join(work, "QSO.DB"),
                                           py_out, COMMAND], work))
        with open(report_out, "rb") as a, open(py_out, "rb") as b:
            same = a.read() == b.read()
        print("%d records, database %.1f MB, report %.1f MB, same text as Python: %s" % (
            args.records, os.path.getsize(os.path.join(work, "QSO.DB")) / 1e6, out_size / 1e6,
            "yes" if same else "NO"))
        print("%-8s %10s %10s %14s %12s" % ("", "seconds", "CPU s", "records/s", "peak RSS MB"))
        for name, t, cpu, rss in rows:
            print("%-8s %10.2f %10.2f %14.0f %12.1f" % (name, t, cpu, args.records / t, rss))
        print("report peak RSS at %d records: %.1f MB" % (small, small_rss))
        wall = dict((r[0], r[1]) for r in rows)
        cpu = dict((r[0], max(r[2], 0.01)) for r in rows)
        print("python / report: %.1fx wall, %.1fx CPU" % (wall["python"] / wall["report"],
                                                          cpu["python"] / cpu["report"]))
        print("load average: %.2f %.2f %.2f" % os.getloadavg())
        return 0 if same else 1
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

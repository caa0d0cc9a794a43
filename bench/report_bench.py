#!/usr/bin/env python3
"""Benchmark of a grouped report with totals over a large DBF table.

    /usr/bin/python3 bench/report_bench.py --quorvelrun build/release/bin/quorvelrun \
        [--records 1000000] [--dir DIR]

Generates QSO.DBF (sorted by band, so the report has eight grouping levels'
worth of breaks) and a text template with a grouping on BAND, a record
counter, a change count and sums, then runs side by side:

  report   quorvelrun TEMPLATE 25 (template folder, no progress, no opening)
  cat      cat reading the table and writing a file of the report's size
  python   python3-dbfread reading the table and writing the same text

and prints records/s, output MB/s and peak RSS of each (GNU time). Build
quorvelrun without sanitizers (-DVC_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release).
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

BANDS = ["160M", "80M", "40M", "30M", "20M", "17M", "15M", "10M"]
MODES = ["CW", "SSB", "FT8", "RTTY"]
COLUMNS = [("BAND", "C", 5, 0), ("CALL", "C", 10, 0), ("MODE", "C", 4, 0),
           ("FREQ", "N", 10, 4), ("PWR", "N", 4, 0)]
TEMPLATE = (
    "QSO LOG\n"
    "[<QSO.DBF][<BAND]Band [BAND]\n"
    "[<Detail][CNTR:N] [CALL] [MODE] [FREQ] [PWR]\n"
    "[Detail>]Total [BAND]: [CNT:CALL] calls, [%.0f:SUM:PWR] W\n"
    "[BAND>]All bands: [%.0f:SUM:PWR] W\n"
    "[QSO.DBF>]")

PYTHON_REPORT = r'''
import sys
from dbfread import DBF
table, out_path = sys.argv[1], sys.argv[2]
with open(out_path, "w", encoding="cp1251", newline="") as out:
    out.write("QSO LOG\n")
    band = None; n = 0; changes = 0; last_call = None; band_sum = 0; total = 0
    for r in DBF(table, encoding="cp1251"):
        if r["BAND"] != band:
            if band is not None:
                out.write("Total %s: %d calls, %.0f W\n" % (band, changes, band_sum))
            band = r["BAND"]; changes = 0; last_call = None; band_sum = 0
            out.write("Band %s\n" % band)
        n += 1
        if r["CALL"] != last_call:
            changes += 1; last_call = r["CALL"]
        band_sum += r["PWR"]; total += r["PWR"]
        out.write("%d %s %s %s %d\n" % (n, r["CALL"], r["MODE"], r["FREQ"], r["PWR"]))
    if band is not None:
        out.write("Total %s: %d calls, %.0f W\n" % (band, changes, band_sum))
    out.write("All bands: %.0f W\n" % total)
'''


def write_table(path, records):
    record_length = 1 + sum(c[2] for c in COLUMNS)
    header = struct.pack("<B3BIHH", 3, 126, 12, 15, records, 32 + 32 * len(COLUMNS) + 1,
                         record_length) + bytes(17) + b"\xc9" + bytes(2)
    for name, kind, length, decimals in COLUMNS:
        header += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4) + \
            bytes([length, decimals]) + bytes(14)
    header += b"\r"
    per_band = (records + len(BANDS) - 1) // len(BANDS)
    with open(path, "wb") as f:
        f.write(header)
        chunk = []
        for i in range(records):
            band = BANDS[min(i // per_band, len(BANDS) - 1)]
            call = "UA%dAB%d" % (i % 10, (i // 3) % 100)
            row = b" " + band.encode().ljust(5) + call.encode().ljust(10) + \
                MODES[i % 4].encode().ljust(4) + ("%10.4f" % (1.8 + (i % 2000) / 100.0)).encode() + \
                ("%4d" % (5 + i % 95)).encode()
            chunk.append(row)
            if len(chunk) == 10000:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
        f.write(b"\x1a")


def measure(argv, cwd):
    """Wall seconds, CPU seconds (user + system) and peak RSS (MB) of one
    run. GNU time reports the program's own peak; a child's rusage would also
    count the forked Python image that preceded its exec. On a loaded machine
    the CPU time is the steadier figure."""
    rss_file = os.path.join(cwd, "rss.txt")
    start = time.monotonic()
    result = subprocess.run(["/usr/bin/time", "-f", "%U %S %M", "-o", rss_file, *argv], cwd=cwd,
                            stdout=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        sys.exit("%s failed with %d" % (argv[0], result.returncode))
    with open(rss_file) as f:
        user, system, rss = f.read().split()[-3:]
    return elapsed, float(user) + float(system), int(rss) / 1024.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvelrun", required=True)
    parser.add_argument("--records", type=int, default=1000000)
    parser.add_argument("--dir")
    parser.add_argument("--skip-python", action="store_true")
    args = parser.parse_args()
    work = args.dir or tempfile.mkdtemp(prefix="report_bench_")
    os.makedirs(work, exist_ok=True)
    try:
        table = os.path.join(work, "QSO.DBF")
        write_table(table, args.records)
        template = os.path.join(work, "bench.txs")
        with open(template, "w") as f:
            f.write(TEMPLATE)
        rows = []
        t, cpu, rss = measure([os.path.abspath(args.quorvelrun), template, "25"], work)
        out_size = os.path.getsize(os.path.join(work, "bench.TXT"))
        rows.append(("report", t, cpu, rss))
        t, cpu, rss = measure(["sh", "-c", "cat QSO.DBF > cat.out && head -c %d /dev/zero >> cat.out"
                          % out_size], work)
        rows.append(("cat", t, cpu, rss))
        if not args.skip_python:
            script = os.path.join(work, "report.py")
            with open(script, "w") as f:
                f.write(PYTHON_REPORT)
            t, cpu, rss = measure(["/usr/bin/python3", script, table, os.path.join(work, "py.out")], work)
            rows.append(("python", t, cpu, rss))
        print("%d records, table %.1f MB, report %.1f MB" % (
            args.records, os.path.getsize(table) / 1e6, out_size / 1e6))
        print("%-8s %10s %10s %14s %12s %12s" % ("", "seconds", "CPU s", "records/s", "output MB/s",
                                                "peak RSS MB"))
        for name, t, cpu, rss in rows:
            print("%-8s %10.2f %10.2f %14.0f %12.1f %12.1f" % (
                name, t, cpu, args.records / t, out_size / 1e6 / t, rss))
        wall = dict((r[0], r[1]) for r in rows)
        cpu = dict((r[0], max(r[2], 0.01)) for r in rows)
        print("report / cat: %.1fx wall, %.1fx CPU" % (wall["report"] / wall["cat"],
                                                       cpu["report"] / cpu["cat"]))
        if "python" in wall:
            print("python / report: %.1fx wall, %.1fx CPU" % (wall["python"] / wall["report"],
                                                              cpu["python"] / cpu["report"]))
        print("load average: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        if not args.dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

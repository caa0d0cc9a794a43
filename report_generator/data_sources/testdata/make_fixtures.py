#!/usr/bin/python3
"""Writes the DBF/FPT fixtures of the data-source tests with an independent
writer (Debian's python3-dbf) and records, through another independent
reader (Debian's python3-dbfread), what every field of every record holds,
rendered the way a report prints it with the format named in expected.tsv.

Run with /usr/bin/python3 (the Debian packages python3-dbf and
python3-dbfread); the outputs are committed beside this script:
    /usr/bin/python3 make_fixtures.py [table.dbf ...]
Extra tables named on the command line (written by other tools, such as the
examples: ../../../examples/QSO_LOG.DBF) get their expectations appended too,
their text read in code page 866.
"""
import datetime
import decimal
import os
import struct
import sys
import warnings

warnings.filterwarnings("ignore")
import dbf  # noqa: E402
import dbfread  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = " \t\r\n\v\f"


def rtf_escape(text):
    for a, b in (("\\", "\\\\"), ("{", "\\{"), ("}", "\\}"),
                 ("\r\n", "{\\par}"), ("\r", "{\\par}"), ("\\{bsl\\}", "\\")):
        text = text.replace(a, b)
    return text


def render(ftype, value):
    """(format, text) the report prints for a dbfread value."""
    if ftype == "C":
        return "", rtf_escape(value or "").strip(WHITE)
    if ftype == "M":
        return "", rtf_escape(value or "").strip(WHITE)
    if ftype == "D":
        return "", value.strftime("%d.%m.%Y") if value else ".  ."
    if ftype == "T":
        if not value:
            return "", ". .  :  :"
        return "", "%02d.%02d.%04d %02d:%02d:%02d" % (
            value.day, value.month, value.year,
            value.hour, value.minute, value.second)
    if ftype in "NFBY":
        return "%FS", "%f" % float(value or 0)
    if ftype == "I":
        return "", "%d" % value
    if ftype == "L":
        return "%lg2", "+" if value else "-"
    raise ValueError(ftype)


def expectations(name, path, deleted_positions, encoding):
    table = dbfread.DBF(path, encoding=encoding, load=True,
                        char_decode_errors="strict")
    total = len(table.records) + len(table.deleted)
    lines = ["%s\t0\t*count*\t\t%d" % (name, total)]
    live = iter(table.records)
    gone = iter(table.deleted)
    for pos in range(1, total + 1):
        is_deleted = pos in deleted_positions
        record = next(gone) if is_deleted else next(live)
        lines.append("%s\t%d\t*deleted*\t\t%d" % (name, pos, int(is_deleted)))
        for field in table.fields:
            fmt, text = render(field.type, record[field.name])
            lines.append("%s\t%d\t%s\t%s\t%s" % (name, pos, field.name, fmt, text))
    return lines


def deletion_flags(path):
    """Record numbers whose deletion flag is set (dbfread keeps deleted
    records apart without their positions)."""
    with open(path, "rb") as f:
        data = f.read()
    count, header_length, record_length = struct.unpack_from("<IHH", data, 4)
    return {n + 1 for n in range(count)
            if data[header_length + n * record_length] != 0x20}


def write_vfp_table():
    """A Visual FoxPro table with every common field type and memos, text
    in code page 866."""
    path = os.path.join(HERE, "vfp_log.dbf")
    fields = ("call C(10); qsodate D; freq N(10,4); pwr N(5,0); conf L; "
            "note M; stamp T; fee Y; serial I; ratio B; opname C(20)")
    t = dbf.Table(path, fields, dbf_type="vfp", codepage="cp866")
    t.open(dbf.READ_WRITE)
    rows = [
        ("UA3AA", datetime.date(2005, 1, 5), 14.074, 100, True,
         "TNX QSO\r\n73 {de} UA3AA \\ {bsl}par",
         datetime.datetime(2021, 3, 4, 5, 6, 7), decimal.Decimal("12.3456"),
         -5, 0.125, "Иван Петров"),
        ("K1ABC", None, 7.0, 5, False, "", None, decimal.Decimal("0"), 0, 0.0,
         ""),
        ("DL2XYZ", datetime.date(1999, 12, 31), 3.5731, 1500, True,
         "x" * 300, datetime.datetime(1999, 12, 31, 23, 59, 59),
         decimal.Decimal("-7.5"), 2147483646, -1.5e10, "Ёлкин Юрий"),
        ("JA1ZZZ", datetime.date(2024, 2, 29), 28.4951, 50, False,
         "QSL via bureau", datetime.datetime(2024, 2, 29, 0, 0, 1),
         decimal.Decimal("1000000.0001"), -2147483647, 1e-3, "Щукин"),
    ]
    for row in rows:
        t.append(row)
    dbf.delete(t[1])
    t.close()
    # Mark the table with the DOS code page byte of FoxPro for DOS (0x65):
    # python3-dbf writes cp866 as 0x26.
    with open(path, "r+b") as f:
        f.seek(29)
        f.write(b"\x65")
    return path, {2}, "cp866"


def write_dbase_table():
    """A dBASE III table: no memo, field offsets left 0 in the descriptors."""
    path = os.path.join(HERE, "db3_log.dbf")
    t = dbf.Table(path, "call C(8); band C(4); qsodate D; pwr N(4,0); "
                  "freq N(9,3); conf L", dbf_type="db3", codepage="cp1251")
    t.open(dbf.READ_WRITE)
    t.append(("RA9AA", "20M", datetime.date(2010, 6, 1), 100, 14.2, True))
    t.append(("EW1AB", "40M", datetime.date(2011, 7, 2), 10, 7.055, False))
    t.append(("UR5AB", "80M", None, 0, 3.6, None))
    t.close()
    # dBASE leaves the field offsets 0: readers compute them from the lengths.
    with open(path, "r+b") as f:
        for i in range(6):
            f.seek(32 + 32 * i + 12)
            f.write(b"\0\0\0\0")
    return path, set(), "cp1251"


def main():
    lines = []
    for maker in (write_vfp_table, write_dbase_table):
        path, deleted, encoding = maker()
        lines += expectations(os.path.basename(path), path, deleted, encoding)
    for extra in sys.argv[1:]:
        lines += expectations(os.path.relpath(extra, HERE), extra,
                              deletion_flags(extra), "cp866")
    with open(os.path.join(HERE, "expected.tsv"), "w", encoding="utf-8",
              newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    write_fuzz_seeds()


def write_fuzz_seeds():
    """Seed inputs of the fuzz targets: the fixtures and the examples. A DBF
    seed is two bytes giving the table's share of the rest (in 1/65535),
    the table, then its memo file."""
    examples = os.path.join(HERE, "..", "..", "..", "examples")

    def read(*parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def seed(reader, name, data):
        folder = os.path.join(HERE, "fuzz", reader)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    tables = [("vfp_log", read(HERE, "vfp_log.dbf"), read(HERE, "vfp_log.fpt")),
              ("db3_log", read(HERE, "db3_log.dbf"), b""),
              ("qso_log", read(examples, "QSO_LOG.DBF"),
               read(examples, "QSO_LOG.FPT"))]
    for name, table, memo in tables:
        total = len(table) + len(memo)
        share = -(-len(table) * 65535 // total)
        data = struct.pack(">H", share) + table + memo
        # The share must cut the input right after the table.
        assert total * share // 65535 == len(table), name
        seed("dbf_source", name, data)
    seed("lmk_source", "dx_spots", read(examples, "DX_SPOTS.LMK"))
    seed("lmk_source", "marks",
         b"\\:MODE:cw\\:RST:599\r\n\\:mode:SSB\\:BANDWIDTH:2.4K\\:BAND:20M\n"
         b"\n\\:RST\\:X:\\::")
    seed("doc_table_source", "awards", read(examples, "AWARDS.DAT"))


if __name__ == "__main__":
    main()

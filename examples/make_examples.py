#!/usr/bin/env python3
"""Writes the example tables and report templates of the demo into this
folder. Deterministic: running it again gives the same bytes.

    python3 examples/make_examples.py

Tables
  QSO_LOG.DBF / QSO_LOG.FPT  a station log in FoxPro 2.x format: call sign,
                             date, time, band, mode, frequency, RST, the
                             operator's name and QTH in code page 866
                             (code page mark 0x65), a comment memo,
                             "confirmed", power and contest points; sorted
                             by band, two records deleted.
  DX_SPOTS.LMK               DX-cluster spots as a line-marked text file.
  AWARDS.DAT                 award standings as an SPB-DOC1 document table,
                             text in code page 866.
  QSO_LOG.DB                 the same log (without the deleted records) as a
                             SQLite database, table QSO, dates as ISO text.
  QSO_LOG.SQL                the settings file of the SQL group: the
                             connection string (Driver=SQLite3; the
                             database's path is made absolute when the
                             example runs) and the command.
Templates (code page 1251; the Excel XML one in UTF-8, like its values)
  QSO_BY_BAND.SAB  RTF: the log grouped by band, with counters, sums and
                   change counts per band and for the whole log, and the
                   date of the run in the title.
  QSO_LOG.SBX      Excel XML spreadsheet of the log.
  QSO_LOG.TXH      HTML page of the log.
  QSO_LOG.TXS      plain-text log.
  DX_SPOTS.TXS     plain-text list of the DX spots.
  AWARDS.TXH       HTML table of the award standings.
  QSO_SQL.TXS      the plain-text log again, its rows from QSO_LOG.SQL.
"""
import datetime
import os
import random
import sqlite3
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- the log

BANDS = [  # band, lowest and highest frequency in MHz
    ("160M", 1.810, 1.990),
    ("80M", 3.500, 3.800),
    ("40M", 7.000, 7.200),
    ("20M", 14.000, 14.350),
    ("15M", 21.000, 21.450),
    ("10M", 28.000, 29.000),
]
STATIONS = [  # call, name, QTH
    ("UA3AA", "Иван", "Москва"),
    ("RA9SO", "Сергей", "Омск"),
    ("UA0ZC", "Алексей", "Петропавловск"),
    ("RK3DX", "Ольга", "Тула"),
    ("EW1AB", "Дмитрий", "Минск"),
    ("UR5LAM", "Николай", "Харьков"),
    ("UN7BY", "Татьяна", "Алматы"),
    ("R1ANB", "Юрий", "Санкт-Петербург"),
    ("4L1UN", "Гиви", "Тбилиси"),
    ("DL1ABC", "Hans", "Berlin"),
    ("JA1XYZ", "Taro", "Tokyo"),
    ("W1AW", "Joe", "Newington CT"),
    ("G3XYZ", "Peter", "London"),
    ("VK2DX", "Bruce", "Sydney"),
    ("OH2BH", "Martti", "Helsinki"),
    ("ZS6AB", "Pieter", "Pretoria"),
]
COMMENTS = [
    "",
    "",
    "TNX FB QSO 73!",
    "QSL via bureau",
    "QSL via LZ1ABC",
    "New DXCC\r\nWorked on the dipole",
    "Contest exchange 15",
    "QSB, weak signals",
    "Eyeball QSO next time {AGN}",
    "LoTW confirmed",
]
MODES = {"CW": ("599", "579"), "SSB": ("59", "57"), "FT8": ("-12", "-07"),
         "RTTY": ("599", "589")}
POWERS = [5, 50, 100, 100, 100, 400]


def make_log():
    rng = random.Random(20240115)
    rows = []
    start = datetime.datetime(2024, 1, 6, 6, 0)
    for band, low, high in BANDS:
        count = rng.randint(6, 10)
        when = start + datetime.timedelta(hours=rng.randint(0, 48))
        for _ in range(count):
            when += datetime.timedelta(minutes=rng.randint(3, 300))
            call, name, qth = rng.choice(STATIONS)
            mode = rng.choice(list(MODES))
            sent, rcvd = MODES[mode]
            freq = round(rng.uniform(low, high), 4)
            rows.append({
                "CALL": call,
                "QSO_DATE": when.strftime("%Y%m%d"),
                "TIME_ON": when.strftime("%H:%M"),
                "BAND": band,
                "MODE": mode,
                "FREQ": freq,
                "RST_SENT": sent,
                "RST_RCVD": rcvd,
                "NAME": name,
                "QTH": qth,
                "COMMENT": rng.choice(COMMENTS),
                "CONFIRMED": rng.random() < 0.6,
                "POWER": rng.choice(POWERS),
                "POINTS": 3 if mode == "CW" else rng.choice([1, 2]),
            })
    return rows


# name, type, length, decimals
LOG_FIELDS = [
    ("CALL", "C", 10, 0),
    ("QSO_DATE", "D", 8, 0),
    ("TIME_ON", "C", 5, 0),
    ("BAND", "C", 5, 0),
    ("MODE", "C", 4, 0),
    ("FREQ", "N", 10, 4),
    ("RST_SENT", "C", 3, 0),
    ("RST_RCVD", "C", 3, 0),
    ("NAME", "C", 20, 0),
    ("QTH", "C", 24, 0),
    ("COMMENT", "M", 10, 0),
    ("CONFIRMED", "L", 1, 0),
    ("POWER", "N", 5, 0),
    ("POINTS", "N", 3, 0),
]
DELETED = {4, 31}  # record numbers (from 1) written as deleted
MEMO_BLOCK = 64
DOS_MARK = 0x65  # FoxPro's code page mark for 866


def memo_file(texts):
    """FPT bytes and the block number of each text (0 for an empty one)."""
    body = bytearray(512)
    blocks = []
    for text in texts:
        if not text:
            blocks.append(0)
            continue
        data = text.encode("ascii")
        blocks.append(len(body) // MEMO_BLOCK)
        body += struct.pack(">II", 1, len(data)) + data
        body += b"\0" * (-len(body) % MEMO_BLOCK)
    struct.pack_into(">I", body, 0, len(body) // MEMO_BLOCK)
    struct.pack_into(">H", body, 6, MEMO_BLOCK)
    return bytes(body), blocks


def field_bytes(field, value, memo_block):
    name, ftype, length, decimals = field
    if ftype == "C":
        raw = value.encode("cp866")
        return raw[:length].ljust(length, b" ")
    if ftype == "D":
        return value.encode("ascii")
    if ftype == "N":
        text = "%*.*f" % (length, decimals, value) if decimals else \
            "%*d" % (length, value)
        assert len(text) == length, (name, text)
        return text.encode("ascii")
    if ftype == "L":
        return b"T" if value else b"F"
    if ftype == "M":
        return (b"%10d" % memo_block) if memo_block else b" " * 10
    raise ValueError(ftype)


def write_log(rows):
    fpt, blocks = memo_file(row["COMMENT"] for row in rows)
    record_length = 1 + sum(f[2] for f in LOG_FIELDS)
    header_length = 32 + 32 * len(LOG_FIELDS) + 1
    header = bytearray(32)
    header[0] = 0xF5  # FoxPro 2.x with memo
    header[1:4] = bytes([124, 1, 15])
    struct.pack_into("<IHH", header, 4, len(rows), header_length, record_length)
    header[29] = DOS_MARK
    out = bytearray(header)
    offset = 1
    for name, ftype, length, decimals in LOG_FIELDS:
        d = bytearray(32)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(ftype)
        struct.pack_into("<I", d, 12, offset)
        d[16] = length
        d[17] = decimals
        out += d
        offset += length
    out.append(0x0D)
    for number, (row, block) in enumerate(zip(rows, blocks), start=1):
        record = bytearray(b"*" if number in DELETED else b" ")
        for field in LOG_FIELDS:
            record += field_bytes(field, row[field[0]], block)
        assert len(record) == record_length
        out += record
    out.append(0x1A)
    write("QSO_LOG.DBF", bytes(out))
    write("QSO_LOG.FPT", fpt)


# ------------------------------------------------------ the log in SQLite

SQL_FIELDS = [  # column, SQL type, log field
    ("call", "TEXT", "CALL"),
    ("qso_date", "TEXT", "QSO_DATE"),
    ("time_on", "TEXT", "TIME_ON"),
    ("band", "TEXT", "BAND"),
    ("mode", "TEXT", "MODE"),
    ("freq", "DOUBLE", "FREQ"),
    ("rst_sent", "TEXT", "RST_SENT"),
    ("rst_rcvd", "TEXT", "RST_RCVD"),
    ("name", "TEXT", "NAME"),
    ("qth", "TEXT", "QTH"),
    ("comment", "TEXT", "COMMENT"),
    ("confirmed", "BOOLEAN", "CONFIRMED"),
    ("power", "INTEGER", "POWER"),
    ("points", "INTEGER", "POINTS"),
]
# The command of the SQL example. Dates are kept as ISO text and printed
# the way the DBF example prints its date field. A text column prints as
# it is (formats apply to numbers only), so the command pads the columns
# that the text log aligns.
SQL_COMMAND = ("SELECT call, printf('%-10s', call) AS call10,"
               " strftime('%d.%m.%Y', qso_date) AS qso_date, time_on, band,"
               " printf('%-5s', band) AS band5, printf('%-4s', mode) AS mode4, freq,"
               " printf('%-3s', rst_sent) AS rst3, name, points"
               " FROM qso ORDER BY id")


def sql_rows(rows):
    """The log's rows as the database holds them (deleted ones left out)."""
    out = []
    for number, row in enumerate(rows, start=1):
        if number in DELETED:
            continue
        values = []
        for column, _, field in SQL_FIELDS:
            value = row[field]
            if field == "QSO_DATE":
                value = "%s-%s-%s" % (value[:4], value[4:6], value[6:])
            elif field == "CONFIRMED":
                value = 1 if value else 0
            values.append(value)
        out.append(values)
    return out


def write_sql_log(rows):
    path = os.path.join(HERE, "QSO_LOG.DB")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("CREATE TABLE qso (id INTEGER PRIMARY KEY, %s)" % ", ".join(
        "%s %s" % (column, kind) for column, kind, _ in SQL_FIELDS))
    db.executemany("INSERT INTO qso (%s) VALUES (%s)" % (
        ", ".join(c for c, _, _ in SQL_FIELDS), ", ".join("?" * len(SQL_FIELDS))),
        sql_rows(rows))
    db.commit()
    db.close()
    settings = ("; Settings of the SQL group of QSO_SQL.TXS. A relative database\n"
                "; path is taken from the working folder: give an absolute one.\n"
                "[Quorvel]\n"
                "ConnectionString=Driver=SQLite3;Database=QSO_LOG.DB\n"
                "Command=%s\n" % SQL_COMMAND)
    write("QSO_LOG.SQL", settings.replace("\n", "\r\n").encode("cp1251"))


# ---------------------------------------------------------- the DX spots

def write_spots():
    spots = [
        ("JA1XYZ", "14.0250", "CW", "20M", "0.5K", "UA3AA", "0712Z", "up 1"),
        ("VK2DX", "21.2950", "SSB", "15M", "2.7K", "RA9SO", "0745Z", "QSX 21.300"),
        ("ZS6AB", "28.0740", "FT8", "10M", "3.0K", "R1ANB", "0802Z", "-15 dB"),
        ("W1AW", "7.0300", "CW", "40M", "0.5K", "EW1AB", "0815Z", "QRZ?"),
        ("OH2BH", "3.7900", "SSB", "80M", "2.7K", "UR5LAM", "0840Z", "5/9"),
        ("G3XYZ", "1.8260", "CW", "160M", "0.5K", "UN7BY", "0902Z",
         "weak, QSB"),
    ]
    lines = []
    for call, freq, mode, band, width, spotter, time, note in spots:
        # The bandwidth mark comes before the band: readers must find BAND
        # although BANDWIDTH begins the same way.
        line = ("\\:DX:%s\\:FREQ:%s\\:MODE:%s\\:BANDWIDTH:%s\\:BAND:%s"
                "\\:SPOTTER:%s\\:TIME:%s\\:NOTE:%s" % (
                    call, freq, mode, width, band, spotter, time, note))
        lines.append(line)
    # The last line has no line end.
    write("DX_SPOTS.LMK", "\r\n".join(lines).encode("cp1251"))


# ------------------------------------------------------ the award table

def write_awards():
    awards = [  # award (866 text), countries worked, confirmed, score
        ("Р-150-С", 152, 131, 87.5),
        ("DXCC", 214, 188, 92.25),
        ("WAZ", 38, 35, 100.0),
        ("Р-100-О", 100, 97, 64.0),
        ("WAS", 41, 29, 58.75),
        ("IOTA", 77, 61, 70.5),
    ]
    fields = [("AWARD", 1, 0), ("WORKED", 2, 32), ("CONFIRMED", 2, 36),
              ("SCORE", 3, 40)]
    record_length = 48
    data_offset = 35 + 45 * len(fields)
    out = bytearray(b"SPB-DOC1\0")
    out += struct.pack("<HIHh", len(fields), data_offset, record_length, 866)
    out += b"\0" * 16
    for name, ftype, offset in fields:
        out += name.encode("cp866").ljust(40, b"\0")
        out += struct.pack("<BHH", ftype, offset, 0)
    assert len(out) == data_offset
    for award, worked, confirmed, score in awards:
        record = bytearray(record_length)
        text = award.encode("cp866")
        record[0:len(text)] = text
        struct.pack_into("<iid", record, 32, worked, confirmed, score)
        out += record
    write("AWARDS.DAT", bytes(out))


# ------------------------------------------------------------ templates

# The log table's ten columns fill the text width (11906 - 1134 - 850 = 9922
# twips) at 9 pt, so that neither a header word, a call sign, a date nor a
# QTH such as "Санкт-Петербург" wraps, in Times New Roman or in the wider
# serif a word processor may put in its place (DejaVu Serif).
RTF_TEMPLATE = r"""{\rtf1\ansi\ansicpg1251\deff0
{\fonttbl{\f0\froman\fcharset0 Times New Roman;}{\f1\fmodern\fcharset0 Courier New;}}
{\info{\title Аппаратный журнал}{\author Vendrel}{\version1}}
\paperw11906\paperh16838\margl1134\margr850\margt1134\margb1134\fs20
{\pard\qc\fs32\b Аппаратный журнал радиостанции\par}
{\pard\qc\fs20 Связи по диапазонам. Отчет сформирован [_DATE_] в [_TIME_]\par}
{\pard\par}
{[<QSO_LOG.DBF] \par }
{\pard\fs20 Журнал: QSO_LOG.DBF, оператор UA3AA\par}
{[<BAND] \par }
{\pard\sb200\fs26\b Диапазон [BAND]\par}
{\trowd\trgaph60\cellx400\cellx1680\cellx2900\cellx3760\cellx4440\cellx5470\cellx6270\cellx7070\cellx8110\cellx9910
\pard\intbl\fs18\b N\cell Позывной\cell Дата\cell Время\cell Вид\cell Частота\cell RST >\cell RST <\cell Имя\cell QTH\cell\row}
{[<Detail] \par }
{\trowd\trgaph60\cellx400\cellx1680\cellx2900\cellx3760\cellx4440\cellx5470\cellx6270\cellx7070\cellx8110\cellx9910
\pard\intbl\fs18 [CNTR:CALL]\cell [CALL]\cell [QSO_DATE]\cell [TIME_ON]\cell [MODE]\cell [%.4f:FREQ]\cell [RST_SENT]\cell [RST_RCVD]\cell [NAME]\cell [QTH]\cell\row}
{\pard\fi500\i\fs16 [COMMENT]\par}
{[Detail>] \par }
{\pard\fs20 Итого на [BAND]: связей [CNTR:CALL], смен позывного [CNT:CALL], очков [%.0f:SUM:POINTS]\par}
{[BAND>] \par }
{\pard\sb300\fs24\b Всего: связей [CNTR:CALL], очков [%.0f:SUM:POINTS], смен диапазона [CNT:BAND]\par}
{[QSO_LOG.DBF>] \par }
{\pard\qr\fs16 Vendrel\par}
}
"""

XML_TEMPLATE = """<?xml version="1.0"?>
<?mso-application progid="Excel.Sheet"?>
<Workbook xmlns="urn:schemas-microsoft-com:office:spreadsheet"
 xmlns:o="urn:schemas-microsoft-com:office:office"
 xmlns:x="urn:schemas-microsoft-com:office:excel"
 xmlns:ss="urn:schemas-microsoft-com:office:spreadsheet">
 <DocumentProperties xmlns="urn:schemas-microsoft-com:office:office">
  <Author>Vendrel</Author>
 </DocumentProperties>
 <Styles>
  <Style ss:ID="Default" ss:Name="Normal">
   <Alignment ss:Vertical="Bottom"/>
   <Font ss:FontName="Arial Cyr" x:CharSet="204"/>
  </Style>
  <Style ss:ID="s81">
   <Font ss:FontName="Arial Cyr" x:CharSet="204" ss:Bold="1"/>
  </Style>
 </Styles>
 <Worksheet ss:Name="QSO">
  <Table ss:ExpandedColumnCount="12" x:FullColumns="1" x:FullRows="1">
   <Row><Cell ss:StyleID="s81"><Data ss:Type="String">Аппаратный журнал, отчет сформирован [_DATE_] в [_TIME_]</Data></Cell></Row>
   <Row ss:Index="3"><Cell><Data ss:Type="String">[&lt;QSO_LOG.DBF]</Data></Cell></Row>
   <Row>
    <Cell ss:StyleID="s81"><Data ss:Type="String">N</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Позывной</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Дата</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Время</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Диапазон</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Вид</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Частота, МГц</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">RST</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Имя</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">QTH</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Мощность, Вт</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Подтверждена</Data></Cell>
   </Row>
   <Row><Cell><Data ss:Type="String">[&lt;Detal]</Data></Cell></Row>
   <Row>
    <Cell><Data ss:Type="Number">[CNTR:CALL]</Data></Cell>
    <Cell><Data ss:Type="String">[CALL]</Data></Cell>
    <Cell><Data ss:Type="String">[QSO_DATE]</Data></Cell>
    <Cell><Data ss:Type="String">[TIME_ON]</Data></Cell>
    <Cell><Data ss:Type="String">[BAND]</Data></Cell>
    <Cell><Data ss:Type="String">[MODE]</Data></Cell>
    <Cell><Data ss:Type="Number">[%.4f:FREQ]</Data></Cell>
    <Cell><Data ss:Type="String">[RST_SENT]</Data></Cell>
    <Cell><Data ss:Type="String">[NAME]</Data></Cell>
    <Cell><Data ss:Type="String">[QTH]</Data></Cell>
    <Cell><Data ss:Type="Number">[%d:POWER]</Data></Cell>
    <Cell><Data ss:Type="String">[%lg1:CONFIRMED]</Data></Cell>
   </Row>
   <Row><Cell><Data ss:Type="String">[Detal&gt;]</Data></Cell></Row>
   <Row>
    <Cell ss:StyleID="s81"><Data ss:Type="String">Всего</Data></Cell>
    <Cell ss:StyleID="s81"><Data ss:Type="Number">[CNTR:CALL]</Data></Cell>
    <Cell ss:Index="11" ss:StyleID="s81"><Data ss:Type="Number">[%.0f:SUM:POWER]</Data></Cell>
   </Row>
   <Row><Cell><Data ss:Type="String">[QSO_LOG.DBF&gt;]</Data></Cell></Row>
  </Table>
 </Worksheet>
</Workbook>
"""

HTML_TEMPLATE = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Аппаратный журнал</title>
</head>
<body bgcolor="#FFFFFF">
<h2>Аппаратный журнал радиостанции</h2>
<p>Отчет сформирован [_DATE_] в [_TIME_]</p>
[&lt;QSO_LOG.DBF]
<table width="900" bgcolor="#CCCCCC" border="0" cellpadding="2" cellspacing="1">
<tr bgcolor="#EEEEEE"><th>N</th><th>Позывной</th><th>Дата</th><th>Время</th><th>Диапазон</th><th>Вид</th><th>Частота</th><th>RST</th><th>Имя</th><th>QTH</th><th>Подтв.</th><th>Мощность</th></tr>
[&lt;Detal]
<tr bgcolor="#FFFFFF"><td>[CNTR:CALL]</td><td><b>[CALL]</b></td><td>[%dts:QSO_DATE]</td><td>[TIME_ON]</td><td>[BAND]</td><td>[MODE]</td><td align="right">[%.4f:FREQ]</td><td>[RST_SENT]/[RST_RCVD]</td><td>[NAME]</td><td>[QTH]</td><td align="center">[%lg2:CONFIRMED]</td><td align="right">[POWER]</td></tr>
[Detal&gt;]
</table>
<p>Всего связей: [CNTR:CALL], суммарная мощность: [%$.0f:SUM:POWER] Вт</p>
[QSO_LOG.DBF&gt;]
</body>
</html>
"""

TEXT_TEMPLATE = """АППАРАТНЫЙ ЖУРНАЛ РАДИОСТАНЦИИ
Отчет сформирован [_DATE_] в [_TIME_]

[<QSO_LOG.DBF]   N Позывной   Дата       Время Диап. Вид     Частота RST Имя
---- ---------- ---------- ----- ----- ---- ---------- --- --------------------
[<BAND]Диапазон [BAND]
[<Detail][%4d:CNTR:CALL] [%-10s:CALL] [QSO_DATE] [TIME_ON] [%-5s:BAND] [%-4s:MODE] [%10.4f:FREQ] [%-3s:RST_SENT] [NAME]
[Detail>]     Итого на [BAND]: [CNTR:CALL] QSO, [%.0f:SUM:POINTS] очков

[BAND>]Всего: [CNTR:CALL] QSO, [%.0f:SUM:POINTS] очков, [CNT:BAND] диапазонов
[QSO_LOG.DBF>]
"""

SPOTS_TEMPLATE = """DX-споты
[<DX_SPOTS.LMK]Время Позывной Частота    Вид  Диап. Полоса Спот от  Примечание
[<Detail][TIME] [%-8s:DX] [%-10s:FREQ] [%-4s:MODE] [%-5s:BAND] [%-6s:BANDWIDTH] [%-8s:SPOTTER] [NOTE]
[Detail>]Спотов: [CNTR:DX]
[DX_SPOTS.LMK>]
"""

AWARDS_TEMPLATE = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251">
<title>Дипломы</title>
</head>
<body>
<h2>Выполнение дипломов</h2>
[&lt;AWARDS.DAT]
<table border="1" cellpadding="3">
<tr><th>Диплом</th><th>Сработано</th><th>Подтверждено</th><th>Осталось</th><th>Оценка, %</th></tr>
[&lt;Detal]
<tr><td>[AWARD]</td><td>[WORKED]</td><td>[CONFIRMED]</td><td>[%.0f:WORKED-CONFIRMED]</td><td>[%.2f:SCORE]</td></tr>
[Detal&gt;]
</table>
<p>Всего дипломов: [CNTR:AWARD], подтверждено стран: [%.0f:SUM:CONFIRMED]</p>
[AWARDS.DAT&gt;]
</body>
</html>
"""


# The text log with its rows from the SQL group: the same document, the
# aligned texts padded by the command.
SQL_TEXT_TEMPLATE = (TEXT_TEMPLATE.replace("QSO_LOG.DBF", "QSO_LOG.SQL")
                     .replace("[%-10s:CALL]", "[CALL10]")
                     .replace("[%-5s:BAND]", "[BAND5]")
                     .replace("[%-4s:MODE]", "[MODE4]")
                     .replace("[%-3s:RST_SENT]", "[RST3]"))


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def write_template(name, text, encoding="cp1251"):
    # Templates are Windows documents with CR LF line ends, in code page 1251
    # except Excel XML, whose text is UTF-8 like the values put into it.
    write(name, text.replace("\n", "\r\n").encode(encoding))


def main():
    log = make_log()
    write_log(log)
    write_sql_log(log)
    write_spots()
    write_awards()
    write_template("QSO_BY_BAND.SAB", RTF_TEMPLATE)
    write_template("QSO_LOG.SBX", XML_TEMPLATE, "utf-8")
    write_template("QSO_LOG.TXH", HTML_TEMPLATE)
    write_template("QSO_LOG.TXS", TEXT_TEMPLATE)
    write_template("DX_SPOTS.TXS", SPOTS_TEMPLATE)
    write_template("AWARDS.TXH", AWARDS_TEMPLATE)
    write_template("QSO_SQL.TXS", SQL_TEXT_TEMPLATE)


if __name__ == "__main__":
    main()

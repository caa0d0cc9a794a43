#!/usr/bin/env python3
"""Checks a built PE file (DLL or EXE).

  check_pe.py [--exports TABLE] [--imports-only] [--allow-import DLL]...
              [--by-ordinal DLL:N,N...] [--version V --description D] FILE

--exports: the export table must hold exactly the (ordinal, name) rows of
TABLE (one "ordinal name" per line, '#' starts a comment).
Always: every imported DLL must be one of Windows' own system DLLs, or one
named by --allow-import (a program that links the project's own DLL).
--by-ordinal: the file imports exactly these ordinals of DLL, by ordinal
(no names), as the launcher binds the report generator.
--version/--description: the file carries a version resource with this
product version and file description.
"""
import struct
import sys

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
    "comdlg32.dll", "comctl32.dll", "ole32.dll", "oleaut32.dll", "ws2_32.dll",
    "wsock32.dll", "msvcrt.dll", "shlwapi.dll", "version.dll", "winmm.dll",
    "rpcrt4.dll", "ntdll.dll", "imm32.dll", "winspool.drv", "odbc32.dll",
    "secur32.dll", "crypt32.dll", "bcrypt.dll", "uxtheme.dll", "mpr.dll",
}


class PE:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ file")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        nsect = struct.unpack_from("<H", data, pe + 6)[0]
        optsize = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if magic != 0x10B:
            raise ValueError("not a 32-bit PE (magic %#x)" % magic)
        ndirs = struct.unpack_from("<I", data, opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        s = opt + optsize
        for i in range(nsect):
            vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, s + 40 * i + 8)
            self.sections.append((va, max(vsize, rawsize), rawptr))

    def off(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return rva - va + raw
        raise ValueError("RVA %#x outside every section" % rva)

    def cstr(self, rva):
        o = self.off(rva)
        return self.data[o:self.data.index(b"\0", o)].decode("latin-1")

    def exports(self):
        rva, size = self.dirs[0]
        if not rva:
            return set()
        o = self.off(rva)
        (base, nfunc, nnames, afunc, anames, aords) = struct.unpack_from("<IIIIII", self.data, o + 16)
        rows = set()
        named = set()
        for i in range(nnames):
            name_rva = struct.unpack_from("<I", self.data, self.off(anames) + 4 * i)[0]
            idx = struct.unpack_from("<H", self.data, self.off(aords) + 2 * i)[0]
            rows.add((base + idx, self.cstr(name_rva)))
            named.add(idx)
        for idx in range(nfunc):
            f = struct.unpack_from("<I", self.data, self.off(afunc) + 4 * idx)[0]
            if f and idx not in named:
                rows.add((base + idx, None))
        return rows

    def import_table(self):
        """{dll name: [ordinal (int) or name (str) per imported function]}"""
        rva, size = self.dirs[1]
        table = {}
        if not rva:
            return table
        o = self.off(rva)
        while True:
            fields = struct.unpack_from("<IIIII", self.data, o)
            if not any(fields):
                break
            entries = []
            thunk = self.off(fields[0] or fields[4])
            while True:
                value = struct.unpack_from("<I", self.data, thunk)[0]
                if not value:
                    break
                if value & 0x80000000:
                    entries.append(value & 0xFFFF)
                else:
                    entries.append(self.cstr(value + 2))
                thunk += 4
            table[self.cstr(fields[3])] = entries
            o += 20
        return table

    def imports(self):
        return list(self.import_table())


def read_table(path):
    rows = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            ordinal, name = line.split(None, 1)
            rows.add((int(ordinal), name.strip()))
    return rows


def check_version(path, data, texts):
    """The VERSIONINFO resource: its key, the fixed part's signature, and
    the FileDescription / FileVersion / ProductVersion strings."""
    wide = lambda t: (t + "\0").encode("utf-16-le")
    start = data.find(wide("VS_VERSION_INFO"))
    if start < 0 or data.find(struct.pack("<I", 0xFEEF04BD), start) < 0:
        return ["%s: no version resource" % path]
    failures = []
    for key, flag in (("FileDescription", "--description"), ("FileVersion", "--version"),
                      ("ProductVersion", "--version")):
        if flag not in texts:
            continue
        at = data.find(wide(key), start)
        value = data.find(wide(texts[flag]), at)
        # The value follows its key after at most 4 bytes of padding.
        if at < 0 or value < 0 or value - (at + len(wide(key))) > 4:
            failures.append("%s: version resource lacks %s %r" % (path, key, texts[flag]))
    return failures


def main(argv):
    table = None
    by_ordinal = {}
    version_texts = {}
    allowed = set(SYSTEM_DLLS)
    files = []
    i = 0
    while i < len(argv):
        if argv[i] == "--exports":
            table = argv[i + 1]
            i += 2
        elif argv[i] == "--by-ordinal":
            dll, ordinals = argv[i + 1].split(":")
            by_ordinal[dll.lower()] = sorted(int(n) for n in ordinals.split(","))
            i += 2
        elif argv[i] in ("--version", "--description"):
            version_texts[argv[i]] = argv[i + 1]
            i += 2
        elif argv[i] == "--imports-only":
            i += 1
        elif argv[i] == "--allow-import":
            allowed.add(argv[i + 1].lower())
            i += 2
        else:
            files.append(argv[i])
            i += 1
    failures = []
    for path in files:
        pe = PE(open(path, "rb").read())
        if table:
            want = read_table(table)
            got = pe.exports()
            for row in sorted(want - got, key=lambda r: r[0]):
                failures.append("%s: missing export %d %s" % (path, row[0], row[1]))
            for row in sorted(got - want, key=lambda r: r[0]):
                failures.append("%s: unexpected export %d %s" % (path, row[0], row[1]))
        if version_texts:
            failures += check_version(path, pe.data, version_texts)
        imports = {dll.lower(): entries for dll, entries in pe.import_table().items()}
        for dll in imports:
            if dll not in allowed:
                failures.append("%s: imports non-system DLL %s" % (path, dll))
        for dll, want in by_ordinal.items():
            got = imports.get(dll, [])
            if sorted(got, key=str) != want:
                failures.append("%s: imports %s from %s, expected ordinals %s only"
                                % (path, got, dll, want))
    for f in failures:
        print(f)
    if not failures:
        print("ok: %s" % " ".join(files))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

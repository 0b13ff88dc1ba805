#!/usr/bin/env python3
"""Reads the resources of a 64-bit Windows module (PE32+) without loading it.

  pe_resources.py list MODULE               one line per resource: type, name, language, size
  pe_resources.py dump MODULE TYPE NAME [LANG]  the resource's bytes to standard output
  pe_resources.py strings MODULE            the string table, one "id<TAB>text" line each,
                                            backslashes and line breaks escaped

TYPE and NAME are numbers or names (PIPL, AETE, ...). Exits 1 when a resource is missing.
"""
import struct
import sys

STANDARD_TYPES = {2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING", 10: "RCDATA",
                  16: "VERSION", 24: "MANIFEST"}


class Module:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise SystemExit(f"{path}: not a Windows module")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise SystemExit(f"{path}: no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", d, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", d, optional)[0] != 0x20B:
            raise SystemExit(f"{path}: not a 64-bit module")
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            vsize, vaddr, rawsize, rawptr = struct.unpack_from("<IIII", d, table + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))
        rsrc_rva, rsrc_size = struct.unpack_from("<II", d, optional + 112 + 2 * 8)
        if rsrc_size == 0:
            raise SystemExit(f"{path}: no resources")
        self.rsrc = self.offset(rsrc_rva)

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + rawptr
        raise SystemExit(f"address {rva:#x} lies in no section")

    def entries(self, directory):
        named, ids = struct.unpack_from("<HH", self.data, self.rsrc + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, self.rsrc + directory + 16 + 8 * i)
            if name & 0x80000000:
                at = self.rsrc + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                name = self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    def resources(self):
        """(type, name, language, bytes) for every resource."""
        for rtype, t in self.entries(0):
            for rname, n in self.entries(t & 0x7FFFFFFF):
                for lang, leaf in self.entries(n & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, self.rsrc + leaf)
                    at = self.offset(rva)
                    yield STANDARD_TYPES.get(rtype, rtype), rname, lang, self.data[at:at + size]


def key(text):
    return int(text) if text.isdigit() else text.upper()


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    command, module = argv[1], Module(argv[2])
    if command == "list":
        for rtype, name, lang, data in module.resources():
            print(f"{rtype}\t{name}\t{lang}\t{len(data)}")
    elif command == "dump":
        want = (key(argv[3]), key(argv[4]), int(argv[5]) if len(argv) > 5 else None)
        for rtype, name, lang, data in module.resources():
            if (rtype, name) == want[:2] and want[2] in (None, lang):
                sys.stdout.buffer.write(data)
                return 0
        print(f"no resource {argv[3]} {argv[4]}", file=sys.stderr)
        return 1
    elif command == "strings":
        for rtype, block, lang, data in module.resources():
            if rtype != "STRING":
                continue
            at = 0
            for i in range(16):
                length = struct.unpack_from("<H", data, at)[0]
                text = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
                at += 2 + 2 * length
                if length:
                    text = text.replace("\\", "\\\\").replace("\n", "\\n")
                    print(f"{(block - 1) * 16 + i}\t{text}")
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

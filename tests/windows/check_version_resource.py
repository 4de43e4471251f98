#!/usr/bin/env python3
"""Reads the version resource of a Windows DLL as the file's properties read it and checks that
it names VERSION: the fixed file and product versions, the strings the properties show, and a
translation entry that points at the string table (without it Windows finds no strings), and the
copyright line of the repository's LICENSE.
Usage: check_version_resource.py DLL VERSION"""
import os
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


def fail(message):
    print(f"{sys.argv[1]}: {message}")
    sys.exit(1)


def resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    rva, size = struct.unpack_from("<II", data, directories + 2 * 8)
    if not size:
        fail("no resources")
    for i in range(sections):
        entry = optional + optional_size + 40 * i
        virtual_size, address, raw_size, raw = struct.unpack_from("<IIII", data, entry + 8)
        if address <= rva < address + max(virtual_size, raw_size):
            return data, raw + rva - address, lambda r: raw + r - address
    fail("the resource directory lies in no section")


def find_entry(data, root, directory, wanted):
    named, numbered = struct.unpack_from("<HH", data, root + directory + 12)
    for i in range(named, named + numbered):
        ident, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * i)
        if wanted is None or ident == wanted:
            return target
    return None


def version_resource(data):
    data, root, offset_of = resource_section(data)
    directory = 0
    for wanted in (RT_VERSION, 1):  # type, then name; the language below holds the data
        target = find_entry(data, root, directory, wanted)
        if target is None or not target & 0x80000000:
            fail("no version resource")
        directory = target & 0x7FFFFFFF
    target = find_entry(data, root, directory, None)
    rva, size = struct.unpack_from("<II", data, root + target)
    start = offset_of(rva)
    return data[start:start + size]


def align(n):
    return (n + 3) & ~3


def parse_block(blob, at):
    """One node of the version tree: (key, value bytes, children), and where the next one starts."""
    length, value_length, text = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = align(key_end + 2)
    value_size = value_length * 2 if text else value_length
    value = blob[value_at:value_at + value_size]
    children = []
    child = align(value_at + value_size)
    while child < end:
        node, child = parse_block(blob, child)
        children.append(node)
    return (key, value, children), align(end)


def copyright_line():
    licence = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")
    with open(licence, encoding="utf-8") as f:
        return next(line.strip() for line in f if line.startswith("Copyright"))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    version = sys.argv[2]
    with open(sys.argv[1], "rb") as f:
        (key, fixed, children), _ = parse_block(version_resource(f.read()), 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        fail(f"version resource keyed {key!r} with {len(fixed)} bytes of fixed information")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
    parts = [int(p) for p in version.split(".")] + [0]
    expected = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
    if signature != FIXED_SIGNATURE or (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
        fail(f"fixed file information {file_ms:#x} {file_ls:#x}, product {product_ms:#x} {product_ls:#x}")

    tables = {table: {name: value.decode("utf-16-le").rstrip("\0") for name, value, _ in strings}
              for block, _, blocks in children if block == "StringFileInfo"
              for table, _, strings in blocks}
    translations = [struct.unpack_from("<HH", value, i) for block, _, variables in children if block == "VarFileInfo"
                    for name, value, _ in variables if name == "Translation" for i in range(0, len(value), 4)]
    keys = [f"{language:04X}{code_page:04X}" for language, code_page in translations]
    shown = next((tables[k] for k in keys if k in tables), None)
    if shown is None:
        fail(f"no string table {list(tables)} that a translation {keys} points at")
    wanted = {"FileVersion": version, "ProductVersion": version, "ProductName": "Sorvane",
              "OriginalFilename": "Sorvane.auf"}
    for name, value in wanted.items():
        if shown.get(name) != value:
            fail(f"{name} is {shown.get(name)!r}, not {value!r}")
    if not shown.get("FileDescription"):
        fail("no FileDescription")
    if shown.get("LegalCopyright") != copyright_line():
        fail(f"LegalCopyright is {shown.get('LegalCopyright')!r}, not LICENSE's {copyright_line()!r}")
    print(f"{sys.argv[1]}: version resource {version}, \"{shown['FileDescription']}\"")


main()

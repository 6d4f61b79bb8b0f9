#!/usr/bin/python3
"""What Explorer and Task Manager read from a Windows program, one
NAME=VALUE line each:

  pe_facts.py FILE

  version.<Key>=<text>   each string of the VERSIONINFO resource
                         (ProductName, ProductVersion, FileVersion, ...)
  fixed_file_version=a.b.c.d, fixed_product_version=a.b.c.d
  icon_sizes=16,32,...   the sizes in the first icon group, the one Explorer
                         shows (an empty list when there is none)

Read with pefile (Debian's python3-pefile).
"""
import struct
import sys

import pefile


def version_strings(pe):
    for info in getattr(pe, "FileInfo", None) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    yield key.decode("utf-8", "replace"), value.decode("utf-8", "replace")


def fixed_versions(pe):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        return
    f = fixed[0]
    yield "fixed_file_version", "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF,
                                                 f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF)
    yield "fixed_product_version", "%d.%d.%d.%d" % (
        f.ProductVersionMS >> 16, f.ProductVersionMS & 0xFFFF,
        f.ProductVersionLS >> 16, f.ProductVersionLS & 0xFFFF)


def first_icon_group_sizes(pe):
    """The sizes of the icons in the icon group Explorer shows: the first
    one (GRPICONDIR: 6 bytes, then 14 bytes an icon, width and height 0
    meaning 256)."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return []
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != pefile.RESOURCE_TYPE["RT_GROUP_ICON"]:
            continue
        group = kind.directory.entries[0].directory.entries[0].data.struct
        data = pe.get_data(group.OffsetToData, group.Size)
        _, _, count = struct.unpack_from("<HHH", data, 0)
        sizes = []
        for i in range(count):
            width, height = struct.unpack_from("<BB", data, 6 + 14 * i)
            sizes.append((width or 256, height or 256))
        return sorted(w for w, h in sizes if w == h)
    return []


def main():
    pe = pefile.PE(sys.argv[1])
    for key, value in version_strings(pe):
        print(f"version.{key}={value}")
    for key, value in fixed_versions(pe):
        print(f"{key}={value}")
    print("icon_sizes=" + ",".join(str(s) for s in first_icon_group_sizes(pe)))


if __name__ == "__main__":
    main()

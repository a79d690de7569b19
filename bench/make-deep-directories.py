#!/usr/bin/env python3
"""Writes a FAT16 image of one chain of nested directories, for the memory
and time a listing takes on a deep tree (every line of the tree listing
carries the bars of every level above it): the root holds D, D holds D,
and so on DEPTH levels down, each directory in a cluster of its own with a
table beside its child.

Usage: bench/make-deep-directories.py OUTFILE DEPTH"""

import struct
import sys

SECTOR = 512


def entry(name, ext, attr, cluster, size=0):
    return struct.pack("<8s3sB10xHHHI", name.encode().ljust(8), ext.encode().ljust(3), attr,
                       0x7C00, 0x1A63, cluster, size)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    path, depth = sys.argv[1], int(sys.argv[2])
    total_clusters = max(depth + 16, 4200)
    if total_clusters > 65524:
        sys.exit(f"{depth} levels need {depth} clusters; a FAT16 holds 65,524")
    reserved, fats, root_entries = 1, 2, 512
    fat_sectors = (2 * (total_clusters + 2) + SECTOR - 1) // SECTOR
    root_sectors = root_entries * 32 // SECTOR
    first_data = reserved + fats * fat_sectors + root_sectors
    total = first_data + total_clusters
    boot = bytearray(SECTOR)
    boot[0:3] = b"\xEB\x3C\x90"
    boot[3:11] = b"DEEPTREE"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, SECTOR, 1, reserved, fats, root_entries,
                     total if total < 65536 else 0, 0xF8, fat_sectors, 63, 255, 0,
                     total if total >= 65536 else 0)
    boot[510:512] = b"\x55\xAA"
    fat = bytearray(fat_sectors * SECTOR)
    struct.pack_into("<HH", fat, 0, 0xFFF8, 0xFFFF)
    with open(path, "wb") as out:
        out.truncate(total * SECTOR)
        out.write(boot)
        root = entry("D", "", 0x10, 2) + entry("LEVEL0", "DB", 0x20, 0)
        out.seek((reserved + fats * fat_sectors) * SECTOR)
        out.write(root)
        for level in range(1, depth + 1):
            cluster = level + 1  # level 1 is in cluster 2
            struct.pack_into("<H", fat, cluster * 2, 0xFFFF)
            parent = cluster - 1 if level > 1 else 0
            slots = entry(".", "", 0x10, cluster) + entry("..", "", 0x10, parent)
            if level < depth:
                slots += entry("D", "", 0x10, cluster + 1)
            slots += entry("LEVEL%d" % level, "DB", 0x20, 0)
            out.seek((first_data + cluster - 2) * SECTOR)
            out.write(slots)
        for copy in range(fats):
            out.seek((reserved + copy * fat_sectors) * SECTOR)
            out.write(fat)


if __name__ == "__main__":
    main()

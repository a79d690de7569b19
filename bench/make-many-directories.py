#!/usr/bin/env python3
"""Writes FAT16 images of one-sector clusters holding many directories, for
the scan's cost per directory: a root of PARENTS directories, each a chain
of clusters holding its share of the child directories and two tables;
every child is a directory of one cluster (its "." and ".." entries).

Usage: bench/make-many-directories.py OUTDIR COUNT...
Makes OUTDIR/dirs-COUNT.img for each COUNT (total directories, at most
about 62,000: a FAT16 of one-sector clusters has 65,524 clusters)."""
import os
import struct
import sys

SECTOR = 512
SLOTS = SECTOR // 32


def entry(name, ext, attr, cluster, size=0):
    return struct.pack("<8s3sB10xHHHI", name.encode().ljust(8), ext.encode().ljust(3), attr,
                       0x7C00, 0x1A63, cluster, size)


def make(path, count):
    parents = max(1, min(400, count // 150))
    children = count - parents
    per_parent = [children // parents + (1 if i < children % parents else 0) for i in range(parents)]
    parent_slots = [n + 2 + 2 for n in per_parent]  # ., .., the tables, the children
    parent_clusters = [(s + SLOTS - 1) // SLOTS + 1 for s in parent_slots]  # and a free slot
    clusters = sum(parent_clusters) + children
    total_clusters = max(clusters + 16, 4200)
    if total_clusters > 65524:
        sys.exit(f"{count} directories need {clusters} clusters; a FAT16 holds 65,524")
    root_entries = (parents + 15) // 16 * 16 + 16
    fat_sectors = (2 * (total_clusters + 2) + SECTOR - 1) // SECTOR
    reserved, fats = 1, 2
    root_sectors = root_entries * 32 // SECTOR
    data_start = reserved + fats * fat_sectors + root_sectors
    total = data_start + total_clusters
    image = bytearray(total * SECTOR)
    boot = bytearray(SECTOR)
    boot[0:3] = b"\xEB\x3C\x90"
    boot[3:11] = b"MANYDIRS"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, SECTOR, 1, reserved, fats, root_entries,
                     total if total < 65536 else 0, 0xF8, fat_sectors, 32, 64, 0,
                     total if total >= 65536 else 0)
    boot[36] = 0x80
    boot[38] = 0x29
    struct.pack_into("<I11s8s", boot, 39, 0x12345678, b"MANYDIRS   ", b"FAT16   ")
    boot[510:512] = b"\x55\xAA"
    image[0:SECTOR] = boot
    fat = [0] * (total_clusters + 2)
    fat[0], fat[1] = 0xFFF8, 0xFFFF
    next_cluster = 2

    def chain(length):
        nonlocal next_cluster
        first = next_cluster
        for c in range(first, first + length - 1):
            fat[c] = c + 1
        fat[first + length - 1] = 0xFFFF
        next_cluster += length
        return first

    def put(cluster, slots):
        offset = (data_start + cluster - 2) * SECTOR
        data = b"".join(slots)
        image[offset:offset + len(data)] = data

    root = []
    number = 0
    for p in range(parents):
        first = chain(parent_clusters[p])
        root.append(entry(f"P{p:05d}", "", 0x10, first))
        slots = [entry(".", "", 0x10, first), entry("..", "", 0x10, 0),
                 entry(f"T{p:05d}A", "DB", 0x20, 0, 1024), entry(f"T{p:05d}B", "DB", 0x20, 0, 2048)]
        for _ in range(per_parent[p]):
            child = chain(1)
            slots.append(entry(f"D{number:07d}", "", 0x10, child))
            put(child, [entry(".", "", 0x10, child), entry("..", "", 0x10, first)])
            number += 1
        # Each parent's chain is contiguous; write it slot by slot across its clusters.
        put(first, slots)
    root_offset = (reserved + fats * fat_sectors) * SECTOR
    image[root_offset:root_offset + 32 * len(root)] = b"".join(root)
    fat_bytes = struct.pack(f"<{len(fat)}H", *fat)
    for f in range(fats):
        offset = (reserved + f * fat_sectors) * SECTOR
        image[offset:offset + len(fat_bytes)] = fat_bytes
    with open(path, "wb") as out:
        out.write(image)
    print(f"{path}: {count} directories ({parents} in the root), {clusters} clusters")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for count in sys.argv[2:]:
        make(os.path.join(sys.argv[1], f"dirs-{count}.img"), int(count))


main()

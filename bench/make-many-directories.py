#!/usr/bin/env python3
"""Writes FAT16 images holding many directories, for the scan's cost per
directory: a root of PARENTS directories, each a chain of clusters holding
its share of the child directories and two tables; every child is a
directory of one cluster (its "." and ".." entries).

Usage: bench/make-many-directories.py [--cluster-sectors N] OUTDIR COUNT...
Makes OUTDIR/dirs-COUNT.img for each COUNT (total directories), with clusters
of N sectors (default 1). A FAT16 has at most 65,524 clusters and every
directory takes one, with its entry in its parent: one-sector clusters hold
up to about 61,000 directories, 16-sector ones 65,000 (an image of 512 MiB,
written sparse: only the directories' clusters hold data)."""
import os
import struct
import sys

SECTOR = 512


def entry(name, ext, attr, cluster, size=0):
    return struct.pack("<8s3sB10xHHHI", name.encode().ljust(8), ext.encode().ljust(3), attr,
                       0x7C00, 0x1A63, cluster, size)


def make(path, count, cluster_sectors):
    cluster_bytes = cluster_sectors * SECTOR
    slots_per_cluster = cluster_bytes // 32
    parents = max(1, min(400, count // 150))
    children = count - parents
    per_parent = [children // parents + (1 if i < children % parents else 0) for i in range(parents)]
    parent_slots = [n + 2 + 2 for n in per_parent]  # ., .., the tables, the children
    parent_clusters = [(s + slots_per_cluster - 1) // slots_per_cluster + 1 for s in parent_slots]  # and a free slot
    clusters = sum(parent_clusters) + children
    total_clusters = max(clusters + 16, 4200)
    if total_clusters > 65524:
        sys.exit(f"{count} directories need {clusters} clusters; a FAT16 holds 65,524")
    root_entries = (parents + 15) // 16 * 16 + 16
    fat_sectors = (2 * (total_clusters + 2) + SECTOR - 1) // SECTOR
    reserved, fats = 1, 2
    root_sectors = root_entries * 32 // SECTOR
    data_start = reserved + fats * fat_sectors + root_sectors
    total = data_start + total_clusters * cluster_sectors
    boot = bytearray(SECTOR)
    boot[0:3] = b"\xEB\x3C\x90"
    boot[3:11] = b"MANYDIRS"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, SECTOR, cluster_sectors, reserved, fats, root_entries,
                     total if total < 65536 else 0, 0xF8, fat_sectors, 32, 64, 0,
                     total if total >= 65536 else 0)
    boot[36] = 0x80
    boot[38] = 0x29
    struct.pack_into("<I11s8s", boot, 39, 0x12345678, b"MANYDIRS   ", b"FAT16   ")
    boot[510:512] = b"\x55\xAA"
    fat = [0] * (total_clusters + 2)
    fat[0], fat[1] = 0xFFF8, 0xFFFF
    next_cluster = 2
    # Written sparse: the file is sized first, then only what holds data is written.
    out = open(path, "wb")
    out.truncate(total * SECTOR)

    def write_at(offset, data):
        out.seek(offset)
        out.write(data)

    def chain(length):
        nonlocal next_cluster
        first = next_cluster
        for c in range(first, first + length - 1):
            fat[c] = c + 1
        fat[first + length - 1] = 0xFFFF
        next_cluster += length
        return first

    def put(cluster, slots):
        write_at((data_start + (cluster - 2) * cluster_sectors) * SECTOR, b"".join(slots))

    write_at(0, boot)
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
    write_at((reserved + fats * fat_sectors) * SECTOR, b"".join(root))
    fat_bytes = struct.pack(f"<{len(fat)}H", *fat)
    for f in range(fats):
        write_at((reserved + f * fat_sectors) * SECTOR, fat_bytes)
    out.close()
    print(f"{path}: {count} directories ({parents} in the root), {clusters} clusters of {cluster_bytes} bytes")


def main():
    args = sys.argv[1:]
    cluster_sectors = 1
    if args[:1] == ["--cluster-sectors"] and len(args) > 1:
        cluster_sectors = int(args[1])
        args = args[2:]
    if len(args) < 2 or cluster_sectors not in (1, 2, 4, 8, 16, 32, 64):
        sys.exit(__doc__)
    os.makedirs(args[0], exist_ok=True)
    for count in args[1:]:
        make(os.path.join(args[0], f"dirs-{count}.img"), int(count), cluster_sectors)


main()

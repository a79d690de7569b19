#!/bin/sh
# Makes the large FAT32 benchmark images in OUTDIR: sparse files formatted
# by mkfs.fat, then filled by a writer of its own (below) that puts
# directories, their entries and every chain straight into the file, since
# mtools takes hours for this many. The same bytes on every run (fixed
# seeds, invariant volume id):
#   fat32-2t.img   2 TiB (truncate -s 2T; mkfs.fat -F 32 -s 64: 32 KiB
#                  clusters, a FAT of 256 MiB), 100,000 directories to depth
#                  7 and 1,000,000 files of 1 to 4 clusters between them, some
#                  directories of several clusters whose chains are scattered
#                  over the whole FAT
#   fat32-32g.img  32 GB (mkfs.fat -F 32, its default clusters), 10,000
#                  directories and 100,000 files
#   fat32-32g-wide.img  the same size, 50,000 directories and 100,000 files:
#                  the container benchmark's volume (made only when named)
# Both files take about 1 GB of disk (the FATs; everything else is holes).
# The writer checks nothing it reads back; check an image with
# `fsck.fat -n IMAGE` (slow on the 2 TiB one) or `mdir -/ -i IMAGE ::`.
# Usage: bench/make-fat32-images.sh OUTDIR [2t|32g|32g-wide]...
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 OUTDIR [2t|32g|32g-wide]..." >&2
    exit 2
fi
out=$1
shift
[ $# -gt 0 ] || set -- 2t 32g
for tool in mkfs.fat truncate python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
mkdir -p "$out"

for which in "$@"; do
    case $which in
    2t) image=$out/fat32-2t.img size=2T mkfs_args="-s 64" dirs=100000 files=1000000 seed=2048 ;;
    32g) image=$out/fat32-32g.img size=32G mkfs_args="" dirs=10000 files=100000 seed=32 ;;
    32g-wide) image=$out/fat32-32g-wide.img size=32G mkfs_args="" dirs=50000 files=100000 seed=50 ;;
    *) echo "$0: unknown image $which" >&2; exit 2 ;;
    esac
    rm -f "$image"
    truncate -s "$size" "$image"
    # shellcheck disable=SC2086
    mkfs.fat -F 32 $mkfs_args -n BENCH32 --invariant "$image" >/dev/null 2>&1
    python3 - "$image" "$dirs" "$files" "$seed" <<'EOF'
import os, random, struct, sys

path, dir_count, file_count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
fd = os.open(path, os.O_RDWR)
boot = os.pread(fd, 512, 0)
bps, spc, reserved, nfats = struct.unpack_from("<HBHB", boot, 11)
total = struct.unpack_from("<I", boot, 32)[0]
fat_sectors, = struct.unpack_from("<I", boot, 36)
root_cluster, = struct.unpack_from("<I", boot, 44)
fsinfo_sector, = struct.unpack_from("<H", boot, 48)
first_data = reserved + nfats * fat_sectors
cluster_bytes = bps * spc
clusters = (total - first_data) // spc
slots_per_cluster = cluster_bytes // 32
END = 0x0FFFFFFF

fat = bytearray(fat_sectors * bps)
fat[0:8] = os.pread(fd, 8, reserved * bps)
struct.pack_into("<I", fat, 4 * root_cluster, END)
next_free = [root_cluster + 1]
taken = [1]  # the root's cluster


def take(n):
    """n clusters, sometimes with a gap of a few clusters before them."""
    if rng.random() < 0.05:
        next_free[0] += rng.randint(1, 64)
    first = next_free[0]
    next_free[0] += n
    taken[0] += n
    if next_free[0] > clusters + 2:
        sys.exit("the volume is full")
    return list(range(first, first + n))


def link(chain):
    for a, b in zip(chain, chain[1:]):
        struct.pack_into("<I", fat, 4 * a, b)
    struct.pack_into("<I", fat, 4 * chain[-1], END)


letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
chars = letters + "0123456789_"


class directory:
    def __init__(self, parent, depth):
        self.parent, self.depth = parent, depth
        self.entries = []      # (name11, attr, first_cluster, size, node)
        self.names = set()
        self.chain = [root_cluster] if parent is None else []

    def fresh(self, ext):
        while True:
            stem = rng.choice(letters) + "".join(rng.choice(chars) for _ in range(rng.randint(2, 7)))
            name = stem.ljust(8) + ext.ljust(3)
            if name not in self.names:
                self.names.add(name)
                return name.encode("ascii")


root = directory(None, 0)
dirs = [root]
# Directories: about a tenth of each level's share goes to the root, the rest
# under a random directory of depth below 7.
open_dirs = [root]
while len(dirs) - 1 < dir_count:
    parent = root if rng.random() < 0.002 else rng.choice(open_dirs)
    d = directory(parent, parent.depth + 1)
    parent.entries.append((parent.fresh(""), 0x10, None, 0, d))
    dirs.append(d)
    if d.depth < 7:
        open_dirs.append(d)
# Files: most directories get a handful, a few get thousands (chains of
# several clusters).
big = set(rng.sample(range(1, len(dirs)), 40))
weights = [200 if i in big else 1 for i in range(len(dirs))]
for d in rng.choices(dirs, weights=weights, k=file_count):
    ext = "DB" if rng.random() < 0.7 else rng.choice(["TXT", "IDX", "CDX", "BAK", "EXE", ""])
    size = rng.randint(1, 4 * cluster_bytes)
    d.entries.append((d.fresh(ext), 0x20, None, size, None))


def slots(d):
    return len(d.entries) + (1 if d.parent is None else 2)


# Clusters in the order a filling volume hands them out: each directory's
# first cluster, then its files, directory after directory; a directory that
# outgrows its first cluster gets the rest much later, at the end.
for d in dirs:
    if d.parent is not None:
        d.chain = take(1)
    for i, (name, attr, first, size, node) in enumerate(d.entries):
        if attr == 0x20:
            chain = take((size + cluster_bytes - 1) // cluster_bytes)
            link(chain)
            d.entries[i] = (name, attr, chain[0], size, node)
for d in dirs:
    need = (slots(d) + slots_per_cluster - 1) // slots_per_cluster
    while len(d.chain) < need:
        d.chain += take(rng.randint(1, need - len(d.chain)))
    link(d.chain)


def entry(name, attr, first, size):
    return struct.pack("<11sBBBHHHHHHHI", name, attr, 0, 0, 0x4BC0, 0x1ACE, 0x1ACE,
                       first >> 16, 0x4BC0, 0x1ACE, first & 0xFFFF, size)


for d in dirs:
    raw = bytearray()
    if d.parent is None:  # the label mkfs.fat put in the root, kept
        raw += entry(boot[71:82], 0x08, 0, 0)
    else:
        parent_cluster = 0 if d.parent.parent is None else d.parent.chain[0]
        raw += entry(b".          ", 0x10, d.chain[0], 0)
        raw += entry(b"..         ", 0x10, parent_cluster, 0)
    for name, attr, first, size, node in d.entries:
        if node is not None:
            first = node.chain[0]
        raw += entry(name, attr, first, 0 if attr == 0x10 else size)
    for i, c in enumerate(d.chain):
        piece = raw[i * cluster_bytes:(i + 1) * cluster_bytes]
        if piece:
            os.pwrite(fd, piece, (first_data + (c - 2) * spc) * bps)

# Only the FAT pages that hold entries are written; the rest stays zero.
page = 1 << 16
for copy in range(nfats):
    base = (reserved + copy * fat_sectors) * bps
    for start in range(0, len(fat), page):
        chunk = fat[start:start + page]
        if chunk.count(0) != len(chunk):
            os.pwrite(fd, chunk, base + start)
info = bytearray(os.pread(fd, 512, fsinfo_sector * bps))
struct.pack_into("<II", info, 488, clusters - taken[0], next_free[0])
os.pwrite(fd, bytes(info), fsinfo_sector * bps)
os.close(fd)
print(f"{path}: {len(dirs) - 1} directories, {file_count} files, {clusters} clusters of {cluster_bytes} bytes, "
      f"highest used {next_free[0] - 1}")
EOF
done

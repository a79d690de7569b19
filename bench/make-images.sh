#!/bin/sh
# Makes the benchmark images in OUTDIR with mkfs.fat and mtools, the same
# bytes on every run (fixed seeds, invariant volume id and dates):
#   floppy.img   1.44 MB FAT12, ~40 directories, ~300 files
#   largest.img  FAT16 of 65,500 sectors (the largest volume the browser
#                reads: its FAT must stay under 64 KiB), ~200 directories to
#                depth 6, ~6,000 files, a few directories of over 300 entries,
#                directory chains fragmented by deletes and later additions
#   wide.img     FAT16 of the same size, ~1,500 directories, ~10,000 files
# Usage: bench/make-images.sh OUTDIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
for tool in mkfs.fat mmd mcopy mdel python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
mkdir -p "$1"
export MTOOLS_SKIP_CHECK=1
export SOURCE_DATE_EPOCH=741657600  # 1993-07-03, for every date mtools stamps

exec python3 - "$1" <<'EOF'
import os, random, shutil, subprocess, sys, tempfile

out_dir = sys.argv[1]
letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
name_chars = letters + "0123456789_"


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def batches(items, size=400):
    for i in range(0, len(items), size):
        yield items[i:i + size]


class volume_plan:
    def __init__(self, rng):
        self.rng = rng
        self.dirs = [""]          # paths without the leading "::", "" is the root
        self.depth = {"": 0}
        self.used = {"": set()}   # names ever used in each directory

    def fresh_name(self, parent, ext):
        while True:
            length = self.rng.randint(3, 8)
            stem = self.rng.choice(letters) + "".join(self.rng.choice(name_chars) for _ in range(length - 1))
            name = stem + ("." + ext if ext else "")
            if name not in self.used[parent]:
                self.used[parent].add(name)
                return name

    def add_dir(self, parent):
        path = parent + "/" + self.fresh_name(parent, "")
        self.dirs.append(path)
        self.depth[path] = self.depth[parent] + 1
        self.used[path] = set()
        return path

    def grow(self, count, max_depth, root_share, deepest_chain=True):
        """count directories; about root_share of them in the root."""
        made = []
        parent = ""
        while deepest_chain and len(made) < max_depth:  # one chain to the deepest level
            parent = self.add_dir(parent)
            made.append(parent)
        while len(made) < count:
            if self.rng.random() < root_share:
                parent = ""
            else:
                parent = self.rng.choice([d for d in self.dirs if self.depth[d] < max_depth])
            made.append(self.add_dir(parent))
        return made


def file_ext(rng):
    r = rng.random()
    if r < 0.80:
        return "DB"
    return rng.choice(["TXT", "IDX", "CDX", "NTX", "BAK", "FRM", "EXE", ""])


def make_image(name, kib, fat_bits, cluster_sectors, root_entries, label, seed,
               dir_count, max_depth, root_share, big_dirs, big_size, file_count):
    rng = random.Random(seed)
    image = os.path.join(out_dir, name)
    if os.path.exists(image):
        os.remove(image)
    run(["mkfs.fat", "-C", "-a", "-F", str(fat_bits), "-s", str(cluster_sectors), "-R", "1",
         "-r", str(root_entries), "-n", label, "--invariant", image, str(kib)])

    plan = volume_plan(rng)
    early_dirs = plan.grow(int(dir_count * 0.9), max_depth, root_share)
    for group in batches(early_dirs):
        run(["mmd", "-i", image] + ["::" + d for d in group])

    stage = tempfile.mkdtemp(prefix="dbtree-bench-")
    staged = [0]

    def copy_files(target, names):
        # One staging folder per call, holding the files under their DOS names.
        folder = os.path.join(stage, str(staged[0]))
        staged[0] += 1
        os.mkdir(folder)
        sources = []
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "wb") as f:
                size = 0 if rng.random() < 0.35 else rng.randint(1, 100)
                f.write(bytes(rng.randrange(256) for _ in range(size)))
            sources.append(path)
        for group in batches(sources):
            run(["mcopy", "-i", image] + group + ["::" + target + "/"])

    # Where the files go: a few directories of over 300 entries, the rest spread.
    candidates = [d for d in plan.dirs if d != ""]
    big = rng.sample(candidates, big_dirs)
    shares = {d: 0 for d in plan.dirs}
    for d in big:
        shares[d] = big_size + rng.randint(0, 60)
    rest = file_count - sum(shares.values())
    spread = [d for d in plan.dirs if d not in big]
    for _ in range(int(rest * 0.85)):
        shares[rng.choice(spread)] += 1
    if shares[""] > root_entries // 2:
        shares[""] = root_entries // 2

    # Files go in three rounds over every directory, so each directory's
    # chain grows between other files' clusters.
    files = {d: [] for d in plan.dirs}
    for round_number in range(3):
        for d in plan.dirs:
            n = shares[d] // 3 + (1 if round_number < shares[d] % 3 else 0)
            names = [plan.fresh_name(d, file_ext(rng)) for _ in range(n)]
            if names:
                copy_files(d, names)
                files[d] += names

    # Delete about a tenth, then add the last directories and files: they
    # land in the holes, so the later chains are fragmented.
    doomed = []
    for d in plan.dirs:
        for n in files[d]:
            if rng.random() < 0.10:
                doomed.append("::" + d + "/" + n)
    for group in batches(doomed):
        run(["mdel", "-i", image] + group)
    late_dirs = plan.grow(dir_count - len(early_dirs), max_depth, root_share, False)
    for group in batches(late_dirs):
        run(["mmd", "-i", image] + ["::" + d for d in group])
    late_total = file_count - sum(shares.values()) + len(doomed)
    targets = big + late_dirs + rng.sample(spread, min(len(spread), 40))
    per_target = max(1, late_total // len(targets))
    for d in targets:
        limit = root_entries // 2 - len(files[d]) if d == "" else per_target
        names = [plan.fresh_name(d, file_ext(rng)) for _ in range(max(0, min(per_target, limit)))]
        if names:
            copy_files(d, names)
    shutil.rmtree(stage)
    print(f"{image}: {len(plan.dirs) - 1} directories")


make_image("floppy.img", 1440, 12, 1, 224, "FLOPPY", 1440,
           dir_count=40, max_depth=4, root_share=0.25, big_dirs=0, big_size=0, file_count=300)
make_image("largest.img", 32750, 16, 4, 512, "LARGEST", 65500,
           dir_count=200, max_depth=6, root_share=0.08, big_dirs=6, big_size=320, file_count=6000)
make_image("wide.img", 32750, 16, 4, 512, "WIDE", 1500,
           dir_count=1500, max_depth=4, root_share=0.03, big_dirs=2, big_size=310, file_count=10000)
EOF

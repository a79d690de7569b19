#!/bin/sh
# dbtree --extract against mcopy -s -m taking the same files out of the same
# raw image (largest.img of bench/make-images.sh: 200 directories, about
# 6,000 files, 4,800 of them tables), printed as the section of
# bench/RESULTS.md: wall time (hyperfine's median, the output folder removed
# before each run), and the bytes each reads of the image (strace's pread64
# and read results) against the clusters the files and directories hold.
# The two trees are compared first, bytes and modification times: the
# figures mean little if the copies differ.
#
# Usage: bench/extract.sh [BUILD_DIR [IMAGE_DIR]]
#   BUILD_DIR  a Release build (default build-bench), as bench/peers.sh says
#   IMAGE_DIR  where bench/make-images.sh puts the images (default BUILD_DIR/images)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
images=${2:-$build/images}
dbtree=$build/dbtree
image=$images/largest.img

for tool in hyperfine strace mcopy python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x "$dbtree" ] || { echo "$0: build $build first" >&2; exit 1; }
[ -f "$image" ] || "$here/make-images.sh" "$images"
export MTOOLS_SKIP_CHECK=1 TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The same files both ways: every file (--tables '*'), by the names mcopy gives them.
"$dbtree" --extract "$work/ours" --tables '*' --long-names "$image" 2>/dev/null
mkdir "$work/theirs" && mcopy -s -m -i "$image" '::*' "$work/theirs"
(cd "$work/ours/C" && find . -type f -printf '%p %s %T@\n' | sort) >"$work/ours.txt"
(cd "$work/theirs" && find . -type f -printf '%p %s %T@\n' | sort) >"$work/theirs.txt"
if ! cmp -s "$work/ours.txt" "$work/theirs.txt" || ! diff -r "$work/ours/C" "$work/theirs" >/dev/null; then
    echo "$0: the extracted tree differs from mcopy's" >&2
    exit 1
fi
files=$(wc -l <"$work/ours.txt")

hyperfine -N -w 2 -m 10 --export-json "$work/runs.json" \
    --prepare "sh -c 'rm -rf $work/a $work/b $work/c && mkdir $work/b'" \
    "$dbtree --extract $work/a --tables * --long-names $image" \
    "$dbtree --extract $work/c $image" \
    "mcopy -s -m -i $image ::* $work/b" >/dev/null 2>"$work/hyperfine.txt" ||
    { cat "$work/hyperfine.txt" >&2; exit 1; }

# Bytes of the image each reads: the read calls on its descriptor, summed.
read_bytes() {
    strace -f -s 4096 -e trace=openat,open,read,pread64 -o "$work/trace" "$@" >/dev/null 2>&1
    python3 - "$work/trace" "$image" <<'EOF'
import re, sys
trace, image = sys.argv[1], sys.argv[2]
fds, total = set(), 0
for line in open(trace):
    opened = re.search(r'open(?:at)?\(.*"' + re.escape(image) + r'".*= (\d+)$', line)
    if opened:
        fds.add(opened.group(1))
    call = re.search(r'(?:read|pread64)\((\d+),.*= (\d+)$', line)
    if call and call.group(1) in fds:
        total += int(call.group(2))
print(total)
EOF
}
rm -rf "$work/a" "$work/b" "$work/c"
scan_read=$(read_bytes "$dbtree" --list=paths "$image")
ours_read=$(read_bytes "$dbtree" --extract "$work/a" --tables '*' --long-names "$image")
theirs_read=$(read_bytes sh -c "mkdir $work/b && mcopy -s -m -i $image '::*' $work/b")

python3 - "$work/runs.json" "$image" "$work/ours.txt" "$scan_read" "$ours_read" "$theirs_read" <<'EOF'
import json, os, struct, sys
runs = [r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]]
image = sys.argv[2]
sizes = [int(line.rsplit(" ", 2)[1]) for line in open(sys.argv[3])]
scan_read, ours_read, theirs_read = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
bytes_per_sector = struct.unpack_from("<H", open(image, "rb").read(512), 11)[0]
# What the files hold, in the whole sectors a read takes, and what the scan reads (the FAT and the directories).
file_bytes = sum((size + bytes_per_sector - 1) // bytes_per_sector * bytes_per_sector for size in sizes)
needed = scan_read + file_bytes
print(f"largest.img ({os.path.getsize(image):,} bytes), {len(sizes):,} files of {sum(sizes):,} bytes,")
print("written to the same disk, on the same machine:")
print()
print("| command | median ms | vs mcopy -s -m | bytes of the image read | vs the scan's and the files' sectors |")
print("|---|---:|---:|---:|---:|")
names = ["dbtree --extract --tables '*' (every file)", "dbtree --extract (the tables and their companions)",
         "mcopy -s -m (every file)"]
reads = [ours_read, None, theirs_read]
for name, ms, read in zip(names, runs, reads):
    read_cells = f"{read:,} | {read / needed:.2f}x" if read is not None else "- | -"
    print(f"| {name} | {ms:.1f} | {ms / runs[2]:.2f}x | {read_cells} |")
print()
print(f"The scan alone (--list=paths) reads {scan_read:,} bytes; the files' sectors hold {file_bytes:,}.")
EOF

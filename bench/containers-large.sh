#!/bin/sh
# The scan of the FAT32 32 GB volume of 50,000 directories
# (bench/make-fat32-images.sh's fat32-32g-wide.img) read through each
# container that qemu-img makes of it without compression, against the raw
# file: wall time (hyperfine, median of at least 10 runs after 2 warm-up
# runs, page cache warm), bytes and calls read from the file (strace), peak
# memory (/usr/bin/time -v, least of three), each with its ratio to raw.
# The containers of a large volume are where a per-read cost of the
# container's own shows; the small one of bench/containers.sh hides it.
# Writes bench/CONTAINERS-LARGE.md.
#
# Usage: bench/containers-large.sh [BUILD_DIR [IMAGE_DIR]]
#   BUILD_DIR  a Release build (default build-bench; see bench/peers.sh)
#   IMAGE_DIR  where the image is, made there when missing (default BUILD_DIR/images)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
images=${2:-$build/images}
dbtree=$build/dbtree
results=$here/CONTAINERS-LARGE.md

for tool in hyperfine strace qemu-img python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time not found" >&2; exit 1; }
[ -x "$dbtree" ] || { echo "$0: build $build first" >&2; exit 1; }
raw=$images/fat32-32g-wide.img
[ -f "$raw" ] || "$here/make-fat32-images.sh" "$images" 32g-wide
work=$(mktemp -d "${TMPDIR:-/tmp}/containers-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

convert() { qemu-img convert -f raw "$raw" "$@"; }
convert -O qcow2 "$work/plain.qcow2"
convert -O vmdk "$work/sparse.vmdk"
convert -O vpc "$work/dynamic.vhd"
convert -O vhdx "$work/disk.vhdx"
convert -O vdi "$work/dynamic.vdi"

cat >"$work/plan.tsv" <<EOF
raw	$raw
qcow2	$work/plain.qcow2
VMDK monolithicSparse	$work/sparse.vmdk
VHD dynamic	$work/dynamic.vhd
VHDX dynamic	$work/disk.vhdx
VDI dynamic	$work/dynamic.vdi
EOF

# Every container must list the volume as the raw file does.
"$dbtree" --list=paths -d "C=$raw" >"$work/raw.list"
while IFS='	' read -r label file; do
    "$dbtree" --list=paths -d "C=$file" >"$work/this.list"
    cmp -s "$work/raw.list" "$work/this.list" || { echo "$0: $label lists differently" >&2; exit 1; }
done <"$work/plan.tsv"

: >"$work/rows.tsv"
while IFS='	' read -r label file; do
    command="$dbtree --keys Esc --dump-screen /dev/null -d C=$file"
    hyperfine -N -i -w 2 -m 10 --export-json "$work/h.json" "$command" </dev/null >/dev/null 2>&1
    ms=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["median"] * 1000)' "$work/h.json")
    strace -f -y -e trace=read,pread64 -o "$work/strace" $command </dev/null >/dev/null 2>&1 || true
    name=$(basename "$file")
    bytes=$(awk -v name="$name" 'index($0, name ">") { sub(/.*= /, ""); total += $0; calls++ } END { print total + 0, calls + 0 }' "$work/strace")
    rss=
    for _ in 1 2 3; do
        r=$(/usr/bin/time -v $command 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
        if [ -z "$rss" ] || [ "$r" -lt "$rss" ]; then rss=$r; fi
    done
    printf '%s\t%s\t%s\t%s\t%s\n' "$label" "$(stat -c %b "$file")" "$ms" "$bytes" "$rss" >>"$work/rows.tsv"
done <"$work/plan.tsv"

python3 - "$work/rows.tsv" "$results" "$(wc -l <"$work/raw.list")" "$(cut -d' ' -f1 /proc/loadavg)" <<'EOF'
import datetime, subprocess, sys
rows_file, results, lines, load = sys.argv[1:]
rows = []
for line in open(rows_file):
    label, blocks, ms, bytes_calls, rss = line.rstrip("\n").split("\t")
    read_bytes, calls = (int(x) for x in bytes_calls.split())
    rows.append((label, int(blocks) * 512 // 1024, float(ms), read_bytes, calls, int(rss)))
base = rows[0]
cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown")
nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
out = ["# Containers: the scan of the FAT32 32 GB volume of 50,000 directories through each", "",
       f"Made by `bench/containers-large.sh` on {datetime.date.today().isoformat()}; machine: {nproc} CPUs, {cpu}; "
       f"load average {load} at the end.", "",
       "The command is `dbtree --keys Esc --dump-screen /dev/null -d C=FILE`, the scan and the first screen "
       f"(the volume lists {lines} lines of `--list=paths`, the same through every container); "
       "wall time is hyperfine's median (`-N`, 2 warm-up runs, at least 10 runs, warm page cache); bytes and "
       "calls are every read and pread of the file (`strace -f -y`); peak RSS is the least of three runs of "
       "`/usr/bin/time -v`. Ratios are to the raw file; the goal is 1.5x its wall time and 1.2x its bytes.", "",
       "| container | file KiB on disk | median ms | vs raw | bytes read | vs raw | read calls | vs raw | peak RSS KiB | vs raw |",
       "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
for label, kib, ms, read_bytes, calls, rss in rows:
    out.append(f"| {label} | {kib:,} | {ms:.1f} | {ms / base[2]:.2f}x | {read_bytes:,} | {read_bytes / base[3]:.2f}x "
               f"| {calls:,} | {calls / base[4]:.2f}x | {rss:,} | {rss / base[5]:.2f}x |")
open(results, "w").write("\n".join(out) + "\n")
print("\n".join(out))
EOF

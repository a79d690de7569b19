#!/bin/sh
# The scan of the largest benchmark volume read through each disk-image
# container, against the raw file: instructions (callgrind, total Ir: they
# repeat exactly, whatever else the machine runs), wall time (hyperfine,
# median of at least 30 runs after 5 warm-up runs, page cache warm), peak
# memory (/usr/bin/time -v, least of three), each with its ratio to raw.
# Writes bench/CONTAINERS.md.
#
# Usage: bench/containers.sh [BUILD_DIR [IMAGE_DIR]]
#   BUILD_DIR  a Release build (default build-bench; see bench/peers.sh)
#   IMAGE_DIR  where bench/make-images.sh puts the images (default BUILD_DIR/images)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
images=${2:-$build/images}
dbtree=$build/dbtree
results=$here/CONTAINERS.md

for tool in hyperfine valgrind qemu-img ewfacquire python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time not found" >&2; exit 1; }
[ -x "$dbtree" ] || { echo "$0: build $build first" >&2; exit 1; }
[ -f "$images/largest.img" ] || "$here/make-images.sh" "$images"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

raw=$images/largest.img
convert() { qemu-img convert -f raw "$raw" "$@"; }
convert -O vpc -o subformat=fixed "$work/fixed.vhd"
convert -O vpc "$work/dynamic.vhd"
convert -O vhdx "$work/disk.vhdx"
convert -O vmdk "$work/sparse.vmdk"
convert -O vmdk -o subformat=streamOptimized "$work/stream.vmdk"
convert -O qcow2 "$work/plain.qcow2"
convert -O qcow2 -c "$work/compressed.qcow2"
convert -O vdi "$work/dynamic.vdi"
ewfacquire -u -q -c fast -t "$work/evidence" "$raw" >/dev/null

# label, file: the raw image first, the ratio's base.
cat >"$work/plan.tsv" <<EOF
raw	$raw
VHD fixed	$work/fixed.vhd
VHD dynamic	$work/dynamic.vhd
VHDX dynamic	$work/disk.vhdx
VMDK monolithicSparse	$work/sparse.vmdk
VMDK streamOptimized (deflate)	$work/stream.vmdk
qcow2	$work/plain.qcow2
qcow2 compressed (deflate)	$work/compressed.qcow2
VDI dynamic	$work/dynamic.vdi
EWF (E01, deflate fast)	$work/evidence.E01
EOF

# Every container must list the volume as the raw file does.
"$dbtree" --list=paths -d "C=$raw" >"$work/raw.list"
while IFS='	' read -r label file; do
    "$dbtree" --list=paths -d "C=$file" >"$work/this.list"
    cmp -s "$work/raw.list" "$work/this.list" || { echo "$0: $label lists differently" >&2; exit 1; }
done <"$work/plan.tsv"

{
    echo "# Containers: the scan of largest.img through each"
    echo
    echo "Made by \`bench/containers.sh\` on $(date -u +%Y-%m-%d); machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')."
    echo
    echo "The command is \`dbtree --list=paths -d C=FILE\` ($(wc -l <"$work/raw.list") lines of output);"
    echo "instructions are callgrind's total Ir for the whole process; wall time is hyperfine's median"
    echo "(\`-N\`, 5 warm-up runs, at least 30 runs, warm page cache; load average $(cut -d' ' -f1 /proc/loadavg)"
    echo "at the start); peak RSS is the least of three runs of \`/usr/bin/time -v\`. Ratios are to the raw file."
    echo
    echo "| container | file size KiB | instructions | vs raw | median ms | vs raw | peak RSS KiB | vs raw |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
} >"$results"

base_ms= base_rss= base_ir=
while IFS='	' read -r label file; do
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$dbtree" --list=paths -d "C=$file" \
        </dev/null >/dev/null 2>"$work/cg.err"
    ir=$(awk '/^summary:/ {print $2}' "$work/cg.out")
    hyperfine -N -w 5 -m 30 --export-json "$work/h.json" "$dbtree --list=paths -d C=$file" >/dev/null 2>&1
    ms=$(python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$work/h.json")
    rss=
    for _ in 1 2 3; do
        r=$(/usr/bin/time -v "$dbtree" --list=paths -d "C=$file" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
        if [ -z "$rss" ] || [ "$r" -lt "$rss" ]; then rss=$r; fi
    done
    # An E01's size is that of all its segments.
    size=0
    case $file in
        *.E01) for part in "${file%.E01}".E[0-9][0-9]; do size=$((size + $(stat -c %s "$part"))); done ;;
        *) size=$(stat -c %s "$file") ;;
    esac
    if [ -z "$base_ms" ]; then base_ms=$ms base_rss=$rss base_ir=$ir; fi
    python3 - "$label" "$size" "$ir" "$base_ir" "$ms" "$base_ms" "$rss" "$base_rss" >>"$results" <<'EOF'
import sys
label, size, ir, base_ir, ms, base_ms, rss, base_rss = sys.argv[1:]
print(f"| {label} | {int(size) // 1024:,} | {int(ir):,} | {int(ir) / int(base_ir):.2f}x "
      f"| {float(ms):.2f} | {float(ms) / float(base_ms):.2f}x | {int(rss):,} | {int(rss) / int(base_rss):.2f}x |")
EOF
done <"$work/plan.tsv"
cat "$results"

#!/bin/sh
# The listings' cost against the scan's, printed as the tables of
# bench/RESULTS.md: first inside the program (bench/listing_bench, best of
# five, on volumes the builder makes and on volumes of real directories from
# bench/make-many-directories.py), then the whole program (hyperfine's median
# of `--list=FORMAT` against the scripted scan with its first screen, `--keys
# Esc --dump-screen /dev/null`, which is the browser's start alone).
#
# Usage: bench/listing.sh [BUILD_DIR]
#   BUILD_DIR  a Release build with the benchmarks (default build-bench), as
#              bench/peers.sh says; the images go to BUILD_DIR/many
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
dbtree=$build/dbtree
bench=$build/bench/listing_bench
many=$build/many

for tool in hyperfine python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x "$dbtree" ] && [ -x "$bench" ] || { echo "$0: build $build first (with -DDBTREE_BENCH=ON)" >&2; exit 1; }

# One-sector clusters hold up to about 61,000 directories; 65,000 need 16.
python3 "$here/make-many-directories.py" "$many" 1000 10000 60000 >/dev/null
python3 "$here/make-many-directories.py" --cluster-sectors 16 "$many" 65000 >/dev/null
for count in 65000 262144; do
    "$bench" --write-one-directory "$count" "$many/one-directory-$count.img"
done
images="$many/dirs-1000.img $many/dirs-10000.img $many/dirs-60000.img $many/dirs-65000.img"
images="$images $many/one-directory-65000.img $many/one-directory-262144.img"

echo "Inside the program, builder-made volumes (ms, best of five; in brackets the ratio to the scan and the listing's size):"
echo
"$bench"
echo
echo "Inside the program, the same on image files:"
echo
# shellcheck disable=SC2086
"$bench" $images
echo
echo "The whole program (ms, hyperfine's median; in brackets the ratio to the scan and first screen):"
echo
echo "| image | scan + first screen | --list=tree | --list=paths | --list=json |"
echo "|---|---:|---:|---:|---:|"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for image in $images; do
    hyperfine -N -i -w 3 -m 15 --export-json "$work/runs.json" \
        "$dbtree --keys Esc --dump-screen /dev/null -d C=$image" \
        "$dbtree --list=tree -d C=$image" \
        "$dbtree --list=paths -d C=$image" \
        "$dbtree --list=json -d C=$image" >/dev/null 2>"$work/hyperfine.txt" ||
        { cat "$work/hyperfine.txt" >&2; exit 1; }
    python3 - "$work/runs.json" "$(basename "$image")" <<'EOF'
import json, sys
runs = [r["median"] * 1000 for r in json.load(open(sys.argv[1]))["results"]]
cells = [f"{runs[0]:.1f}"] + [f"{ms:.1f} ({ms / runs[0]:.2f}x)" for ms in runs[1:]]
print(f"| {sys.argv[2]} | " + " | ".join(cells) + " |")
EOF
done

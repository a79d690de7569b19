#!/bin/sh
# The catalog's cost against the plain listing's, printed as the table of
# bench/RESULTS.md: callgrind's total Ir for the whole process (they repeat
# exactly) of `--catalog` in each format and of `--list` and `--list=json`,
# each catalog with its ratio to the listing in the same form (text and CSV
# to the tree, JSON to the JSON listing).
#
# Usage: bench/catalog.sh [BUILD_DIR [IMAGE...]]
#   BUILD_DIR  a Release build (default build-bench), as bench/peers.sh says
#   IMAGE      images to measure (default BUILD_DIR/images/largest.img and
#              wide.img, made by bench/make-images.sh when missing)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
[ $# -gt 0 ] && shift
dbtree=$build/dbtree
command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 1; }
[ -x "$dbtree" ] || { echo "$0: build $build first" >&2; exit 1; }
if [ $# -eq 0 ]; then
    [ -f "$build/images/largest.img" ] && [ -f "$build/images/wide.img" ] || "$here/make-images.sh" "$build/images"
    set -- "$build/images/largest.img" "$build/images/wide.img"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Callgrind's total for one run of dbtree with these arguments.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$dbtree" "$@" >"$work/out" 2>"$work/err" ||
        { cat "$work/err" >&2; exit 1; }
    sed -n 's/^summary: //p' "$work/cg.out"
}

echo "| image | tables | --list | --catalog (text) | --catalog=csv | --list=json | --catalog=json |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for image in "$@"; do
    list=$(instructions --list -d "C=$image")
    text=$(instructions --catalog -d "C=$image")
    tables=$(($(wc -l <"$work/out") - 1))
    csv=$(instructions --catalog=csv -d "C=$image")
    list_json=$(instructions --list=json -d "C=$image")
    json=$(instructions --catalog=json -d "C=$image")
    python3 - "$(basename "$image")" "$tables" "$list" "$text" "$csv" "$list_json" "$json" <<'PY'
import sys
name, tables, list_, text, csv, list_json, json = sys.argv[1], *map(int, sys.argv[2:])
cell = lambda n, base: f"{n:,} ({n / base:.2f}x)"
print(f"| {name} | {tables:,} | {list_:,} | {cell(text, list_)} | {cell(csv, list_)} | {list_json:,} | {cell(json, list_json)} |")
PY
done

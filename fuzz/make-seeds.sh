#!/usr/bin/env bash
# Writes the fuzzer's seed corpus into OUT_DIR: the image builder's volumes
# (fuzz_seeds from BUILD_DIR) and mkfs.fat volumes over a grid of geometries,
# each with a few directories and tables, all cut behind their last used
# cluster so that the fuzzer works on small inputs.
# Usage: fuzz/make-seeds.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?usage: make-seeds.sh BUILD_DIR OUT_DIR}
out=${2:?usage: make-seeds.sh BUILD_DIR OUT_DIR}
mkdir -p "$out"

"$build/fuzz_seeds" write "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'table\n' >"$work/t.db"

# make_one BITS SECTORS_PER_CLUSTER ROOT_ENTRIES FATS RESERVED SIZE_KB
make_one() {
    local bits=$1 spc=$2 root=$3 fats=$4 reserved=$5 size=$6
    local name="mkfs_fat${bits}_s${spc}_r${root}_f${fats}_R${reserved}"
    local image="$work/$name"
    local root_option=(-r "$root")
    ((bits == 32)) && root_option=()
    if ! mkfs.fat -C -F "$bits" -s "$spc" "${root_option[@]}" -f "$fats" -R "$reserved" "$image" "$size" >/dev/null 2>&1; then
        echo "make-seeds: mkfs.fat refused $name; skipped" >&2
        return 0
    fi
    export MTOOLS_SKIP_CHECK=1
    mmd -i "$image" ::/STOCK ::/STOCK/NORTH ::/STOCK/SOUTH ::/ACCOUNTS ::/ACCOUNTS/OLD ::/DATA.OLD
    mcopy -i "$image" "$work/t.db" ::/MAIN.DB
    mcopy -i "$image" "$work/t.db" ::/STOCK/ITEMS.DB
    mcopy -i "$image" "$work/t.db" ::/STOCK/NORTH/PARTS.DB
    "$build/fuzz_seeds" trim "$image"
    mv "$image" "$out/$name"
}

for spc in 1 2 8 64; do
    for root in 16 224 512; do
        for fats in 1 2; do
            for reserved in 1 4; do
                make_one 12 "$spc" "$root" "$fats" "$reserved" 360
            done
        done
    done
done
# FAT16 needs 4085 clusters: the size grows with the cluster, up to the 65535 sectors the browser reads.
for spc_size in 1:2200 4:8600 16:32767; do
    spc=${spc_size%%:*} size=${spc_size##*:}
    for root in 16 512; do
        for fats in 1 2; do
            for reserved in 1 4; do
                make_one 16 "$spc" "$root" "$fats" "$reserved" "$size"
            done
        done
    done
done
# FAT32 needs 65,525 clusters; its seeds keep both FATs (about 512 KiB each) in front of the data.
make_one 32 1 0 2 32 33300
make_one 32 1 0 1 8 33300
echo "make-seeds: $(ls "$out" | wc -l) seeds in $out ($(du -sh "$out" | cut -f1))"

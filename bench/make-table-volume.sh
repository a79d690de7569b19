#!/bin/sh
# Makes tables.img in OUTDIR: the largest FAT16 volume the browser reads
# (65,500 sectors, 2 KiB clusters) holding 40 directories, each with a copy
# of every table fixture of tests/tables/fixtures (the .DB tables and their
# .PX and .MB, dBASE and FoxPro tables with their memo files, an Access
# database): 760 files whose headers are real, for the catalog's cost on
# tables it has to read, where the benchmark images' random bytes read as
# "unknown". The same bytes on every run (fixed dates and volume id).
# Usage: bench/make-table-volume.sh OUTDIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
for tool in mkfs.fat mmd mcopy; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$(dirname "$here")/tests/tables/fixtures
mkdir -p "$1"
image=$1/tables.img
export MTOOLS_SKIP_CHECK=1
export SOURCE_DATE_EPOCH=741657600  # 1993-07-03, for every date mtools stamps

rm -f "$image"
mkfs.fat -C -a -F 16 -s 4 -R 1 -r 512 -n TABLES --invariant "$image" 32750 >/dev/null
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
for kind in DB PX MB DBF DBT FPT MDB; do
    cp "$fixtures"/*."$kind" "$stage"/
done
touch -d @"$SOURCE_DATE_EPOCH" "$stage"/*
i=1
while [ $i -le 40 ]; do
    directory=$(printf 'TABLES%02d' $i)
    mmd -i "$image" "::/$directory"
    mcopy -m -i "$image" "$stage"/* "::/$directory/"
    i=$((i + 1))
done
echo "$image: 40 directories, $(($(ls "$stage" | wc -l) * 40)) files"

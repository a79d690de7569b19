#!/usr/bin/env bash
# Writes the container fuzzer's seeds into OUT_DIR: one small FAT12 disk in
# each container qemu-img and ewfacquire make (VHD fixed and dynamic, VMDK
# sparse, streamOptimized and its text descriptor, qcow and qcow2 plain and
# compressed, an encrypted qcow2, VDI fixed and dynamic, E01), the raw disk,
# and a VHDX's first 320 KiB: its headers and region tables (the whole file
# is 4 MiB and more, its log and metadata regions aligned to 1 MiB).
# Usage: fuzz/make-container-seeds.sh OUT_DIR
set -euo pipefail
out=${1:?usage: make-container-seeds.sh OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

export MTOOLS_SKIP_CHECK=1
mkfs.fat -C --invariant -i 12345678 disk.img 160 >/dev/null
mmd -i disk.img ::/STOCK ::/STOCK/NORTH
printf 'table\n' >t.db
mcopy -i disk.img t.db ::/MAIN.DB
mcopy -i disk.img t.db ::/STOCK/NORTH/PARTS.DB

convert() { qemu-img convert -f raw disk.img "$@"; }
convert -O vpc dynamic.vhd
convert -O vpc -o subformat=fixed fixed.vhd
convert -O vhdx whole.vhdx
head -c 327680 whole.vhdx >head.vhdx
convert -O vmdk sparse.vmdk
convert -O vmdk -o subformat=streamOptimized stream.vmdk
convert -O vmdk -o subformat=monolithicFlat flat.vmdk
convert -O qcow old.qcow
# qemu-img 7.2 ends this one with status 1 once the file is whole.
convert -c -O qcow compressed.qcow || qemu-img compare -q -f raw -F qcow disk.img compressed.qcow
convert -O qcow2 -o cluster_size=4096 plain.qcow2
convert -O qcow2 -c -o cluster_size=4096 compressed.qcow2
convert -O vdi dynamic.vdi
convert -O vdi -o static=on fixed.vdi
qemu-img create -q -f qcow2 --object secret,id=key,data=secret \
    -o encrypt.format=aes,encrypt.key-secret=key,cluster_size=4096 aes.qcow2 160K
ewfacquire -u -q -c fast -t evidence disk.img >/dev/null

for seed in disk.img dynamic.vhd fixed.vhd head.vhdx sparse.vmdk stream.vmdk flat.vmdk old.qcow compressed.qcow plain.qcow2 \
            compressed.qcow2 dynamic.vdi fixed.vdi aes.qcow2 evidence.E01; do
    cp "$seed" "$out/seed-$seed"
done
echo "make-container-seeds: $(ls "$out" | wc -l) seeds in $out ($(du -sh "$out" | cut -f1))"

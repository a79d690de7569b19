#!/usr/bin/env bash
# Makes the volume images that come from the real tools rather than from the
# builder: mkfs.fat lays out the volume, mtools fills it. No mount, no root.
#
#   make_images.sh floppy1440      IMAGE
#   make_images.sh fat12_8mb       IMAGE
#   make_images.sh fat16_4reserved IMAGE
#   make_images.sh fat16_1fat      IMAGE
#   make_images.sh fat32_s1        IMAGE
#   make_images.sh fat32_s64       IMAGE
#   make_images.sh random_tree     IMAGE SEED DIRECTORIES DEPTH [fat32]
#   make_images.sh big_sectors     IMAGE SECTOR_BYTES 12|16 [CLUSTER_SECTORS KIB]
#   make_images.sh fat32_4k        IMAGE
#   make_images.sh dbase_850       IMAGE
#   make_images.sh dbase_866       IMAGE
#   make_images.sh lower_case      IMAGE
#   make_images.sh tables          IMAGE
#   make_images.sh deleted         IMAGE
#
# Every name is upper-case 8.3, so mtools writes no long-name slots, except
# in the dbase fixtures: their names are in a DOS code page, with long names
# where a name isn't 8.3; in lower_case, whose names are in lower case; and
# in deleted, where one deleted table has a long name.
set -euo pipefail

export MTOOLS_SKIP_CHECK=1
export MTOOLS_NO_VFAT=1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A host file of SIZE bytes named NAME in the scratch folder; its path on stdout.
host_file() {
    local name=$1 size=$2
    mkdir -p "$scratch/files"
    head -c "$size" /dev/zero | tr '\0' 'x' >"$scratch/files/$name"
    echo "$scratch/files/$name"
}

# put IMAGE DIR NAME SIZE: one file into ::DIR (DIR is "" for the root).
put() {
    local image=$1 dir=$2 name=$3 size=$4
    mcopy -i "$image" -o "$(host_file "$name" "$size")" "::$dir/$name"
}

floppy1440() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    mmd -i "$image" ::/ACCOUNTS ::/STOCK ::/STOCK/NORTH ::/STOCK/SOUTH ::/EMPTY
    put "$image" "" COMPANY.DB 700
    put "$image" "" README.TXT 40
    put "$image" /ACCOUNTS LEDGER.DB 3000
    put "$image" /ACCOUNTS PAYABLE.DB 0
    put "$image" /STOCK/NORTH ITEMS.DB 1200
    put "$image" /STOCK/NORTH NOTES.TXT 90
    put "$image" /STOCK/SOUTH ITEMS.DB 600
    put "$image" /STOCK/SOUTH MOVES.DB 2600
}

# 16,384 sectors of 4 sectors a cluster: 4,081 clusters, FAT12 by the count,
# though total sectors / sectors per cluster comes to 4,096.
fat12_8mb() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F 12 -s 4 "$image" 8192 >/dev/null
    mmd -i "$image" ::/SALES ::/SALES/1993
    put "$image" /SALES ORDERS.DB 5000
    put "$image" /SALES/1993 ORDERS.DB 9000
}

fat16_4reserved() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F 16 -R 4 "$image" 32000 >/dev/null
    mmd -i "$image" ::/STOCK ::/STOCK/NORTH ::/STOCK/NORTH/BINS ::/SALES
    put "$image" /STOCK ITEMS.DB 4000
    put "$image" /STOCK/NORTH/BINS BIN01.DB 100
    put "$image" /SALES ORDERS.DB 7000
}

fat16_1fat() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F 16 -f 1 -R 1 "$image" 16384 >/dev/null
    mmd -i "$image" ::/ACCOUNTS ::/ACCOUNTS/1993
    put "$image" /ACCOUNTS LEDGER.DB 2048
    put "$image" /ACCOUNTS/1993 LEDGER.DB 4096
}

# FAT32 of 65,534 one-sector clusters. FILL.BIN takes clusters 3 to 16,374,
# so WIDE's chain of 7 clusters, grown in rounds between the clusters of its
# files, starts at 16,375 in the first 64 KiB of the FAT (entries up to
# 16,383) and goes on in the next.
fat32_s1() {
    local image=$1 round i
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F 32 -s 1 "$image" 33300 >/dev/null
    put "$image" "" FILL.BIN $((16372 * 512))
    mmd -i "$image" ::/WIDE ::/ACCOUNTS ::/STOCK ::/STOCK/NORTH
    for round in 0 1 2 3; do
        for ((i = round * 25; i < round * 25 + 25; i++)); do
            put "$image" /WIDE "T$((1000 + i)).DB" 600
        done
    done
    put "$image" /ACCOUNTS LEDGER.DB 3000
    put "$image" /STOCK/NORTH ITEMS.DB 1200
    put "$image" "" COMPANY.DB 700
}

# FAT32 of 32 KiB clusters on a sparse file of 2,100 MiB: 67,170 clusters,
# just past the fewest FAT32 may have. BIG holds 1,100 tables, so its chain
# is two clusters of 1,024 slots.
fat32_s64() {
    local image=$1 i
    rm -f "$image"
    truncate -s 2100M "$image"
    mkfs.fat --invariant -i 12345678 -F 32 -s 64 "$image" >/dev/null
    mmd -i "$image" ::/BIG ::/SALES ::/SALES/1993
    mkdir -p "$scratch/big"
    for ((i = 0; i < 1100; i++)); do
        : >"$scratch/big/T$((10000 + i)).DB"
    done
    mcopy -i "$image" "$scratch"/big/* ::/BIG/
    put "$image" /SALES/1993 ORDERS.DB 9000
    put "$image" "" MAIN.DB 100
}

# A few directories, one of them of 300 entries (over two 4 KiB clusters), and tables.
sector_tree() {
    local image=$1 i
    mmd -i "$image" ::/SALES ::/SALES/1993 ::/SALES/1993/Q4 ::/STOCK ::/BIG
    mkdir -p "$scratch/big"
    for ((i = 0; i < 300; i++)); do
        : >"$scratch/big/T$((10000 + i)).DB"
    done
    mcopy -i "$image" "$scratch"/big/* ::/BIG/
    put "$image" /SALES/1993/Q4 ORDERS.DB 9000
    put "$image" /STOCK ITEMS.DB 5000
    put "$image" /STOCK NOTES.TXT 100
    put "$image" "" MAIN.DB 100
}

# Sectors of SECTOR_BYTES (1024, 2048 or 4096), a sector a cluster: FAT12 of
# 4 MiB or FAT16 of 32 MiB; or clusters of CLUSTER_SECTORS in a volume of
# KIB KiB, whose FAT mkfs.fat pads out to whole clusters.
big_sectors() {
    local image=$1 sector=$2 bits=$3 cluster=${4:-1} size=${5:-4096}
    ((bits == 16 && $# < 5)) && size=32768
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F "$bits" -S "$sector" -s "$cluster" "$image" "$size" >/dev/null
    sector_tree "$image"
}

# FAT32 of 4,096-byte sectors and clusters, 300 MiB sparse: the smallest
# size that holds FAT32's 65,525 clusters.
fat32_4k() {
    local image=$1
    rm -f "$image"
    truncate -s 300M "$image"
    mkfs.fat --invariant -i 12345678 -F 32 -S 4096 -s 1 "$image" >/dev/null
    sector_tree "$image"
}

# DIRECTORIES directories at most DEPTH levels deep, each with a few tables and
# other files, all chosen by bash's generator seeded with SEED. FAT16 of 16 MB
# with one reserved sector, so a reader that takes the layout on trust reads
# it; with fat32, FAT32 of one-sector clusters whose directories start past a
# file of 16,000 clusters, so that chains cross FAT windows.
random_tree() {
    local image=$1 seed=$2 count=$3 depth=$4 format=${5:-fat16}
    if ((count > 0 && depth < 1)); then
        echo "random_tree: directories need a depth of at least 1" >&2
        exit 2
    fi
    rm -f "$image"
    if [[ $format == fat32 ]]; then
        mkfs.fat -C --invariant -i 12345678 -F 32 -s 1 "$image" 33300 >/dev/null
        put "$image" "" FILL.BIN $((16000 * 512))
    else
        mkfs.fat -C --invariant -i 12345678 -F 16 -R 1 "$image" 16384 >/dev/null
    fi
    RANDOM=$seed
    local -a dirs=("") levels=(0)
    local -a made=()
    local n parent_index parent name
    for ((n = 1; n <= count; n++)); do
        # A parent that is still shallow enough to take one more level.
        while :; do
            parent_index=$((RANDOM % ${#dirs[@]}))
            ((levels[parent_index] < depth)) && break
        done
        parent=${dirs[parent_index]}
        printf -v name 'D%03d' "$n"
        if ((RANDOM % 4 == 0)); then
            name="$name.$((RANDOM % 90 + 10))"
        fi
        dirs+=("$parent/$name")
        levels+=($((levels[parent_index] + 1)))
        made+=("::$parent/$name")
    done
    if ((${#made[@]} > 0)); then
        mmd -i "$image" "${made[@]}"
    fi
    # One mcopy per directory, its files made in a host folder of their own.
    local dir files kind i folder
    local -a sources
    for dir in "${dirs[@]}"; do
        files=$((RANDOM % 6))
        folder=$(mktemp -d "$scratch/dir.XXXXXX")
        sources=()
        for ((i = 1; i <= files; i++)); do
            kind=$((RANDOM % 3))
            if ((kind == 2)); then
                printf -v name 'F%04d.TXT' $((RANDOM % 10000))
            else
                printf -v name 'T%04d.DB' $((RANDOM % 10000))
            fi
            [[ -e $folder/$name ]] && continue
            head -c $((RANDOM % 3000)) /dev/zero >"$folder/$name"
            sources+=("$folder/$name")
        done
        if ((${#sources[@]} > 0)); then
            mcopy -i "$image" "${sources[@]}" "::$dir/"
        fi
    done
}

# copy_named IMAGE DIR NAME...: empty files of these names into ::DIR, each
# a few bytes long, made in a host folder of their own.
copy_named() {
    local image=$1 dir=$2 name folder
    shift 2
    folder=$(mktemp -d "$scratch/named.XXXXXX")
    local -a sources=()
    for name in "$@"; do
        echo "$name" >"$folder/$name"
        sources+=("$folder/$name")
    done
    mcopy -i "$image" "${sources[@]}" "::$dir/"
}

# A code page set for mtools' short names, long names allowed, and host
# names read as UTF-8.
with_code_page() {
    local codepage=$1
    printf 'default_codepage=%s\n' "$codepage" >"$scratch/mtoolsrc"
    export MTOOLSRC=$scratch/mtoolsrc LC_ALL=C.UTF-8
    unset MTOOLS_NO_VFAT
}

# dBASE data of a Brazilian office: names in code page 850 (SÃO is S, 0xC7,
# O), long names where a name isn't 8.3, indexes beside the tables.
dbase_850() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    with_code_page 850
    mmd -i "$image" "::SÃO" "::Customer Records" "::Customer Records/Año 1993"
    copy_named "$image" "" README.TXT COMPANY.DBF
    copy_named "$image" "SÃO" CLIENTES.DBF CLIENTES.NDX "Relatório.dbf" NOTAS.TXT
    copy_named "$image" "Customer Records" "Orders 1993.dbf" ORDERS.NDX
    copy_named "$image" "Customer Records/Año 1993" "Ventas de año.dbf"
}

# The same in code page 866: Cyrillic 8.3 names and a long one.
dbase_866() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    with_code_page 866
    mmd -i "$image" "::ПРОДАЖИ" "::Отчёты за год"
    copy_named "$image" "ПРОДАЖИ" КЛИЕНТЫ.DBF КЛИЕНТЫ.NDX
    copy_named "$image" "Отчёты за год" "Итоги 1993.dbf"
}

# Names as Windows NT writes them: mtools stores readme.txt as README.TXT
# with the lower-case flags of byte 12 and no long-name slots (lowbase.DB
# with the base's flag alone); Mixed.Db gets a long name, UPPER.DB neither.
# One long name holds a right-to-left override (U+202E).
lower_case() {
    local image=$1
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    with_code_page 437
    mmd -i "$image" "::stock"
    copy_named "$image" "" readme.txt data.db lowbase.DB Mixed.Db UPPER.DB "$(printf 'a\u202egnp.db')"
    copy_named "$image" "stock" items.db
}

# The tables of tests/tables/fixtures, written by the formats' own writers,
# each in a directory of its own kind, with the damaged copies in \DAMAGED
# beside two tables whose companions are left out. FAT16 of one-sector
# clusters, so a header of 2,048 bytes spans four; every stamp 1993-07-03.
tables() {
    local image=$1 fixtures dir file
    fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tables/fixtures" && pwd)
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 -F 16 -s 1 "$image" 2200 >/dev/null
    export SOURCE_DATE_EPOCH=741657600 TZ=UTC
    mmd -i "$image" ::SALES ::STOCK ::STOCK/1994 ::PRIVATE ::LEGACY ::OFFICE ::DAMAGED
    while read -r dir file; do
        mcopy -i "$image" "$fixtures/$file" "::$dir/${file##*/}"
    done <<'END'
SALES CUSTOMER.DB
SALES CUSTOMER.PX
SALES ORDERS.DB
SALES NOTES.DB
SALES NOTES.MB
STOCK EMPTY.DB
STOCK SINGLE.DB
STOCK/1994 BIGBLOCK.DB
STOCK/1994 OLDVER.DB
PRIVATE LOCKED.DB
LEGACY CONTACTS.DBF
LEGACY LETTERS.DBF
LEGACY LETTERS.DBT
LEGACY STOCKLST.DBF
LEGACY STOCKLST.FPT
LEGACY PRODUCTS.DBF
LEGACY PRODUCTS.FPT
LEGACY NOTHING.DBF
OFFICE BOOKS.MDB
DAMAGED damaged/CUTBLOCK.DB
DAMAGED damaged/CUTHEAD.DB
DAMAGED damaged/MANYFLDS.DB
DAMAGED damaged/DBASE4.DBF
DAMAGED damaged/LOCKED4.DBF
DAMAGED damaged/LIARHDR.DBF
DAMAGED damaged/CUTSHORT.DBF
DAMAGED damaged/CUTPAGE.MDB
END
    mcopy -i "$image" "$fixtures/NOTES.DB" ::DAMAGED/NOMEMO.DB
    mcopy -i "$image" "$fixtures/CUSTOMER.DB" ::DAMAGED/NOINDEX.DB
    mcopy -i "$image" "$fixtures/README.md" ::DAMAGED/README.TXT
}

# put_pattern IMAGE DIR NAME SIZE: a file whose bytes are its own name and a
# line end, again and again, cut to SIZE.
put_pattern() {
    local image=$1 dir=$2 name=$3 size=$4
    mkdir -p "$scratch/files"
    yes "$name" | head -c "$size" >"$scratch/files/$name" || true
    mcopy -i "$image" -o "$scratch/files/$name" "::$dir/$name"
}

# Tables deleted as DOS and Windows delete them: mdel marks an entry (and
# its long-name slots) 0xE5 and frees its chain, mdeltree does so to a
# directory and everything in it, and mtools gives the lowest free clusters
# to the next file written. 512-byte clusters, from cluster 2 on:
#   OVERWR.DB     3-7, deleted; NEW\CLAIMS.TXT then takes 3 and 4
#   SALES\       CUSTOMER.DB, CUSTOMER.PX, EMPTY.DB (0 bytes) and a long
#                name, all deleted and their clusters left free
#   OLD\         STOCK.DB, NOTES.TXT, INNER\DEEP.DB, all gone with mdeltree
#   KEEP\FRAG.DB 1,536 bytes on the clusters FRAG1.TXT and FRAG3.TXT left,
#                and one more; deleted with FRAG2.TXT, so the run from its
#                first cluster is free but holds FRAG2.TXT's bytes in its middle
#   KEEP\LIVE.DB not deleted
deleted() {
    local image=$1 fixtures
    fixtures=$(cd "$(dirname "${BASH_SOURCE[0]}")/../tables/fixtures" && pwd)
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    export SOURCE_DATE_EPOCH=741657600 TZ=UTC
    mmd -i "$image" ::NEW
    put_pattern "$image" "" OVERWR.DB 2500
    mmd -i "$image" ::SALES ::OLD ::OLD/INNER ::KEEP
    mcopy -i "$image" "$fixtures/CUSTOMER.DB" "$fixtures/CUSTOMER.PX" ::SALES/
    put_pattern "$image" SALES EMPTY.DB 0
    mkdir -p "$scratch/files"
    yes "Quarterly Sales" | head -c 1500 >"$scratch/files/quarterly" || true
    MTOOLS_NO_VFAT='' mcopy -i "$image" "$scratch/files/quarterly" "::SALES/Quarterly Sales.db"
    put_pattern "$image" OLD STOCK.DB 1200
    put_pattern "$image" OLD NOTES.TXT 100
    put_pattern "$image" OLD/INNER DEEP.DB 900
    put_pattern "$image" "" FRAG1.TXT 512
    put_pattern "$image" "" FRAG2.TXT 512
    put_pattern "$image" "" FRAG3.TXT 512
    mdel -i "$image" ::FRAG1.TXT ::FRAG3.TXT
    put_pattern "$image" KEEP FRAG.DB 1536
    put_pattern "$image" KEEP LIVE.DB 800
    mdel -i "$image" ::KEEP/FRAG.DB ::FRAG2.TXT
    mdel -i "$image" ::SALES/CUSTOMER.DB ::SALES/CUSTOMER.PX ::SALES/EMPTY.DB
    MTOOLS_NO_VFAT='' mdel -i "$image" "::SALES/Quarterly Sales.db"
    mdeltree -i "$image" ::OLD
    mdel -i "$image" ::OVERWR.DB
    put_pattern "$image" NEW CLAIMS.TXT 1024
}

# deleted_case IMAGE CASE: one more way a deletion leaves a floppy.
#   lost_slots   "Very Long Table Name.db" deleted; NEW.TXT then takes the
#                slot that held its name's end, so only "Very Long Tab" is left
#   next_directory  AAA and CCC deleted, CCC's first cluster right behind AAA's
#   live_beside_deleted  a deleted directory SUBDIR~1 before a live one; a deleted OLDDIR
#   space_name   STOCK.DB beside " NOTE.DB", a name that begins with a space
deleted_case() {
    local image=$1 case=$2
    rm -f "$image"
    mkfs.fat -C --invariant -i 12345678 "$image" 1440 >/dev/null
    export SOURCE_DATE_EPOCH=741657600 TZ=UTC
    case $case in
    lost_slots)
        put_pattern "$image" "" STOCK.DB 3000
        mmove -i "$image" ::STOCK.DB "::Very Long Table Name.db"
        put_pattern "$image" "" KEEP.DB 2048
        mdel -i "$image" "::Very Long Table Name.db"
        put_pattern "$image" "" NEW.TXT 0
        ;;
    space_name)
        # A live file whose name begins with a space, which no tool writes:
        # its first byte put there by hand (the root's second slot).
        put_pattern "$image" "" STOCK.DB 3000
        put_pattern "$image" "" XNOTE.DB 10
        printf ' ' | dd of="$image" bs=1 seek=$((19 * 512 + 32)) conv=notrunc status=none
        ;;
    next_directory)
        # AAA's 17 entries fill its first cluster and go on in a later one;
        # CCC's first cluster lies right behind AAA's.
        mmd -i "$image" ::AAA ::CCC
        local n
        for n in $(seq 1 15); do
            put_pattern "$image" AAA "A$n.DB" 100
        done
        put_pattern "$image" CCC CFILE.DB 3000
        mdeltree -i "$image" ::AAA ::CCC
        ;;
    live_beside_deleted)
        # A deleted "Sub Dir" (SUBDIR~1, its long name gives its letter back)
        # before a live SUBDIR~1, and a deleted OLDDIR. mtools won't make the
        # second SUBDIR~1, so it is made as SUBDIRX1 and its X turned into
        # '~' by hand (the root's fourth slot, after Sub Dir's two and OLDDIR).
        mmd -i "$image" "::Sub Dir" ::OLDDIR ::SUBDIRX1
        put_pattern "$image" "Sub Dir" OLD.DB 700
        put_pattern "$image" OLDDIR GONE.DB 300
        put_pattern "$image" SUBDIRX1 LIVE.DB 800
        mdeltree -i "$image" "::Sub Dir" ::OLDDIR
        printf '~' | dd of="$image" bs=1 seek=$((19 * 512 + 3 * 32 + 6)) conv=notrunc status=none
        ;;
    *)
        echo "no case named $case" >&2
        exit 2
        ;;
    esac
}

main() {
    if (($# < 2)); then
        echo "usage: $0 FIXTURE IMAGE [ARGS...]" >&2
        exit 2
    fi
    local fixture=$1
    shift
    case $fixture in
    floppy1440 | fat12_8mb | fat16_4reserved | fat16_1fat | fat32_s1 | fat32_s64 | random_tree | big_sectors | fat32_4k | dbase_850 | dbase_866 | lower_case | tables | deleted | deleted_case)
        "$fixture" "$@"
        ;;
    *)
        echo "no fixture named $fixture" >&2
        exit 2
        ;;
    esac
}

main "$@"

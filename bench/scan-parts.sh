#!/bin/sh
# Where the instructions of a scripted scan and first screen go, by part:
# callgrind's self cost of every function, inlined code counted in the
# source file it comes from, summed over the files of each part.
#
# Usage: bench/scan-parts.sh DBTREE IMAGE
#   DBTREE  a Release build with debug information, so inlined code keeps
#           its file: cmake -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g
set -eu
[ $# -eq 2 ] || { echo "usage: $0 DBTREE IMAGE" >&2; exit 2; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" "$1" --keys Esc --dump-screen /dev/null -d "C=$2" \
    >/dev/null 2>&1 || true  # Esc ends with status 1
callgrind_annotate --auto=no --threshold=100 "$out" | python3 -c '
import re, sys
parts = [
    ("start-up", r"ld-linux|dl-|rtld|libc-start|_dl_|/elf/|init-first|tunables|cpu_features"),
    ("prune and sort", r"entry_lists|stl_algo|stl_heap|predefined_ops|sort|finish_list"),
    ("lines", r"tree_lines|ensure_line"),
    ("dump", r"screen_dump|code_page|cp437"),
    ("memory fills and copies", r"memset|memmove|memcpy|malloc|free"),
    ("screen", r"text_screen|pc_machine|tree_pane|table_pane|drive_cycle|browse_keys|paint"),
    ("reading", r"tree_loader|volume_geometry|dos_services|image_file|/fat/|pread|read_volume|open_volume|absolute_read|fat_entries|boot_sector|directory_entries|load_tree|read_at"),
]
totals = {name: 0 for name, _ in parts}
totals["other"] = 0
grand = 0
for line in sys.stdin:
    m = re.match(r"\s*([\d,]+) \([ \d.]+%\)\s+(.*)", line)
    if not m:
        continue
    cost, what = int(m.group(1).replace(",", "")), m.group(2)
    if "PROGRAM TOTALS" in what:
        grand = cost
        continue
    for name, pattern in parts:
        if re.search(pattern, what):
            totals[name] += cost
            break
    else:
        totals["other"] += cost
print("| part | instructions |")
print("|---|---:|")
for name in [p[0] for p in parts] + ["other"]:
    print(f"| {name} | {totals[name]:,} |")
print(f"| total | {grand:,} |")
'

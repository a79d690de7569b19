#!/bin/sh
# The browser's scripted scan side by side with other readers of the same
# images, in one run: wall time (hyperfine, median), instructions
# (callgrind, total Ir: they repeat exactly) and peak memory (/usr/bin/time -v).
# Every figure is also given as a ratio to limit, the floor in bench/limit.c.
# Writes the first sections of bench/RESULTS.md; the sections that follow
# (terminal traffic, later rounds, other scripts' figures) are kept.
#
# Usage: bench/peers.sh [BUILD_DIR [IMAGE_DIR]]
#   BUILD_DIR  a Release build with the benchmarks (default build-bench):
#              cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
#                    -DDBTREE_TESTS=OFF -DDBTREE_BENCH=ON && cmake --build build-bench
#   IMAGE_DIR  where bench/make-images.sh puts the images (default BUILD_DIR/images;
#              made there when missing)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
images=${2:-$build/images}
dbtree=$build/dbtree
limit=$build/bench/limit
results=$here/RESULTS.md

for tool in hyperfine valgrind strace mdir fls python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time not found" >&2; exit 1; }
[ -x "$dbtree" ] && [ -x "$limit" ] || { echo "$0: build $build first (with -DDBTREE_BENCH=ON)" >&2; exit 1; }
if [ ! -f "$images/largest.img" ] || [ ! -f "$images/wide.img" ] || [ ! -f "$images/floppy.img" ]; then
    "$here/make-images.sh" "$images"
fi
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The read check first: the figures mean little if the scan reads wrongly.
if [ -x "$build/bench/read_check" ]; then
    "$build/bench/read_check" "$images/floppy.img" "$images/largest.img" "$images/wide.img" >"$work/read_check.txt" ||
        echo "$0: the read check failed" >&2
fi

# One tab-separated line per command: image, label, command.
: >"$work/plan.tsv"
for name in floppy largest wide; do
    img=$images/$name.img
    {
        printf '%s\tdbtree scan + first screen\t%s --keys Esc --dump-screen /dev/null -d C=%s\n' "$name" "$dbtree" "$img"
        for form in tree paths json; do
            printf '%s\tdbtree --list=%s\t%s --list=%s -d C=%s\n' "$name" "$form" "$dbtree" "$form" "$img"
        done
        printf '%s\tmdir -/ -a (mtools)\tmdir -/ -a -i %s ::\n' "$name" "$img"
        printf '%s\tfls -r -p (Sleuth Kit)\tfls -r -p %s\n' "$name" "$img"
        printf '%s\tlimit (C floor)\t%s %s\n' "$name" "$limit" "$img"
        printf '%s\tlimit --end-mark\t%s --end-mark %s\n' "$name" "$limit" "$img"
    } >>"$work/plan.tsv"
done
printf 'start-up\tdbtree --version\t%s --version\n' "$dbtree" >>"$work/plan.tsv"
printf 'start-up\ttrue\t/bin/true\n' >>"$work/plan.tsv"

# Measure every command of the plan.
n=0
while IFS="$(printf '\t')" read -r image label command; do
    n=$((n + 1))
    [ -n "$command" ] || continue
    # Wall time: the median of many runs after a warm-up (a warm page cache).
    hyperfine -N -i --warmup 5 --min-runs 40 --export-json "$work/$n.json" "$command" </dev/null >/dev/null 2>&1
    # Instructions, start-up and dynamic linking included.
    valgrind --tool=callgrind --callgrind-out-file="$work/$n.callgrind" $command </dev/null >/dev/null 2>"$work/$n.valgrind" || true
    # Bytes read from the image: every read and pread of a descriptor on it.
    strace -f -y -e trace=read,pread64 -o "$work/$n.strace" $command </dev/null >/dev/null 2>&1 || true
    # Peak resident memory: the least of three runs.
    for run in 1 2 3; do
        /usr/bin/time -v $command </dev/null >/dev/null 2>>"$work/$n.time" || true
    done
done <"$work/plan.tsv"

python3 - "$work" "$results" "$0 $*" <<'EOF'
import datetime, json, os, re, subprocess, sys

work, results, invocation = sys.argv[1:4]
rows = []
for n, line in enumerate(open(os.path.join(work, "plan.tsv")), start=1):
    image, label, command = line.rstrip("\n").split("\t")
    row = {"image": image, "label": label, "command": command}
    if command:
        row["ms"] = json.load(open(os.path.join(work, f"{n}.json")))["results"][0]["median"] * 1000
        collected = re.search(r"Collected : (\d+)", open(os.path.join(work, f"{n}.valgrind")).read())
        row["ir"] = int(collected.group(1)) if collected else None
        peaks = [int(k) for k in re.findall(r"Maximum resident set size \(kbytes\): (\d+)",
                                             open(os.path.join(work, f"{n}.time")).read())]
        row["kib"] = min(peaks) if peaks else None
        read_bytes = 0
        for trace in open(os.path.join(work, f"{n}.strace")):
            m = re.search(r"(?:read|pread64)\((\d+)<([^>]*)>.*= (\d+)$", trace)
            if m and m.group(2).endswith(".img"):
                read_bytes += int(m.group(3))
        row["bytes"] = read_bytes
    rows.append(row)

def ratio(value, floor):
    return f"{value / floor:.2f}x" if value is not None and floor else "-"

cpu = "unknown"
for line in open("/proc/cpuinfo"):
    if line.startswith("model name"):
        cpu = line.split(":", 1)[1].strip()
        break
nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
startup = {r["label"]: r for r in rows if r["image"] == "start-up"}

out = ["# Benchmark results", "",
       f"Made by `{invocation}` on {datetime.date.today().isoformat()}; "
       f"machine: {nproc} CPUs, {cpu}.", "",
       "Wall time is hyperfine's median (`-N`, 5 warm-up runs, at least 40 runs, warm page cache); "
       "instructions are callgrind's total Ir for the whole process (start-up and dynamic linking included); "
       "peak RSS is the least of three runs of `/usr/bin/time -v`; bytes read are those of every read "
       "and pread of the image (`strace -f -y`). "
       "Ratios are to `limit` (bench/limit.c) on the same image.", ""]
for image in ["floppy", "largest", "wide", "start-up"]:
    group = [r for r in rows if r["image"] == image]
    floor = next((r for r in group if r["label"].startswith("limit")), None)
    out += [f"## {image}" + (".img" if image != "start-up" else " (no image)"), "",
            "| command | median ms | vs limit | instructions | vs limit | peak RSS KiB | vs limit | bytes read | vs limit |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in group:
        if not r["command"]:
            out.append(f"| {r['label']} | n/a | | n/a | | n/a | | n/a | |")
            continue
        f = floor or {}
        out.append(f"| {r['label']} | {r['ms']:.2f} | {ratio(r['ms'], f.get('ms'))} | "
                   f"{r['ir']:,} | {ratio(r['ir'], f.get('ir'))} | {r['kib']:,} | {ratio(r['kib'], f.get('kib'))} | "
                   f"{r['bytes']:,} | {ratio(r['bytes'], f.get('bytes'))} |")
    if floor and "dbtree --version" in startup and "true" in startup:
        scan = group[0]
        own = scan["ir"] - startup["dbtree --version"]["ir"]
        floor_own = floor["ir"] - startup["true"]["ir"]
        goal = 6 if image == "floppy" else 2.5
        out += ["", f"- Instructions past start-up: dbtree scan {own:,} (less `dbtree --version`), "
                f"limit {floor_own:,} (less `true`): {own / floor_own:.2f}x (goal {goal}x)."]
        end_mark = next((r for r in group if r["label"] == "limit --end-mark"), None)
        if end_mark and end_mark["bytes"]:
            out.append(f"- Bytes read: {scan['bytes']:,} against {end_mark['bytes']:,} for `limit --end-mark`, "
                       f"which reads every directory only up to its end mark: {scan['bytes'] / end_mark['bytes']:.2f}x "
                       "(goal 1.2x).")
        forms = [r for r in group if r["label"].startswith("dbtree --list=") and r.get("ir")]
        if forms:
            out.append("- Each listing's instructions against the scan's (goal 1.5x): " + ", ".join(
                f"{r['label'][len('dbtree '):]} {r['ir'] / scan['ir']:.2f}x" for r in forms) + ".")
    out.append("")

check = os.path.join(work, "read_check.txt")
if os.path.exists(check):
    out += ["## Absolute reads (bench/read_check)", "", "```"] + open(check).read().splitlines() + ["```", ""]
out += ["The commands:", "", "```"] + sorted({r["command"] for r in rows if r["command"]}) + ["```", ""]
# The sections other scripts and rounds wrote, from the first that isn't this script's own, stay.
own = ("## floppy.img", "## largest.img", "## wide.img", "## start-up (no image)", "## Absolute reads")
kept = []
if os.path.exists(results):
    lines = open(results).read().splitlines()
    later = next((i for i, l in enumerate(lines) if l.startswith("## ") and not l.startswith(own)), None)
    if later is not None:
        kept = lines[later:]
open(results, "w").write("\n".join(out + kept) + ("\n" if kept else ""))
print("\n".join(out))
EOF

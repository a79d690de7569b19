#!/bin/sh
# The browser's scan of the large FAT32 images of bench/make-fat32-images.sh
# side by side with mdir, fls and bench/limit.c, in one run: bytes read and
# read calls on the image (strace), instructions (callgrind), peak RSS
# (/usr/bin/time -v) and wall time (hyperfine's median), each with its ratio
# to the browser's scan. Against the least a scan can be held to, worked out
# by a walk of the image of our own: every directory's clusters, the FAT
# sectors holding their chains' entries, and 3 sectors.
#
# fls reads the whole volume for its orphan files: a command of 10 s or
# more is timed over 3 runs and not run under callgrind; one of 2 minutes or
# more (fls on 2 TiB, about half an hour) runs once, under /usr/bin/time
# alone: wall time and peak RSS from that run, bytes and calls from the
# kernel's accounting of the process (/proc/PID/io).
#
# Replaces its own section of bench/RESULTS.md, or appends it.
#
# Usage: bench/fat32-peers.sh [BUILD_DIR [IMAGE_DIR [2t|32g]...]]
#   BUILD_DIR  a Release build with the benchmarks (default build-bench), as
#              bench/peers.sh says
#   IMAGE_DIR  where the images are, made there when missing (default
#              /tmp/fat32bench; outside the work tree: about 1 GB of disk each)
#   2t, 32g    the images to measure (default both)
set -eu

invocation="$*"
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
mkdir -p "${2:-/tmp/fat32bench}"
images=$(cd "${2:-/tmp/fat32bench}" && pwd)
[ $# -gt 2 ] && shift 2 || set --
which_images=${*:-2t 32g}
dbtree=$build/dbtree
limit=$build/bench/limit
results=$here/RESULTS.md

for tool in hyperfine valgrind strace mdir fls python3; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "$0: /usr/bin/time not found" >&2; exit 1; }
[ -x "$dbtree" ] && [ -x "$limit" ] || { echo "$0: build $build first (with -DDBTREE_BENCH=ON)" >&2; exit 1; }
for which in $which_images; do
    [ -f "$images/fat32-$which.img" ] || "$here/make-fat32-images.sh" "$images" "$which"
done
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The least a scan can be held to, and what the browser must show: one
# tab-separated line of directories, entries (every directory and file),
# directory clusters, cluster bytes, FAT sectors of their chains, sector
# bytes, the bound, and the bytes of each directory's sectors up to its end
# mark.
cat >"$work/bound.py" <<'EOF'
import os, struct, sys

fd = os.open(sys.argv[1], os.O_RDONLY)
boot = os.pread(fd, 512, 0)
bps, spc, reserved, nfats = struct.unpack_from("<HBHB", boot, 11)
total = struct.unpack_from("<H", boot, 19)[0] or struct.unpack_from("<I", boot, 32)[0]
fat_sectors, flags, version, root = struct.unpack_from("<IHHI", boot, 36)
active = flags & 0x0F if flags & 0x80 else 0
fat_start = (reserved + active * fat_sectors) * bps
first_data = reserved + nfats * fat_sectors
clusters = (total - first_data) // spc
pages = {}


def entry(c):
    page = c * 4 // 65536
    if page not in pages:
        pages[page] = os.pread(fd, 65536, fat_start + page * 65536)
    return struct.unpack_from("<I", pages[page], c * 4 % 65536)[0] & 0x0FFFFFFF


directory_clusters, fat_sectors_touched = set(), set()
up_to_end = directories = entries = 0
stack = [root]
while stack:
    c = stack.pop()
    directories += 1
    chain = []
    while 2 <= c < clusters + 2 and c not in directory_clusters:
        directory_clusters.add(c)
        fat_sectors_touched.add(c * 4 // bps)
        chain.append(c)
        c = entry(c)
    ended = False
    for c in chain:
        base = (first_data + (c - 2) * spc) * bps
        for s in range(spc):
            sector = os.pread(fd, bps, base + s * bps)
            up_to_end += bps
            for at in range(0, bps, 32):
                e = sector[at:at + 32]
                if e[0] == 0:
                    ended = True
                    break
                # Deleted, long-name and label slots, and "." and "..".
                if e[0] in (0xE5, 0x2E) or e[11] == 0x0F or e[11] & 0x08:
                    continue
                entries += 1
                if e[11] & 0x10:
                    stack.append(struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0])
            if ended:
                break
        if ended:
            break
bound = len(directory_clusters) * spc * bps + len(fat_sectors_touched) * bps + 3 * bps
print(directories - 1, entries, len(directory_clusters), spc * bps, len(fat_sectors_touched), bps, bound, up_to_end,
      sep="\t")
EOF

# One run of a command, its output thrown away: wall seconds, peak RSS in
# KiB, and the bytes and calls of every read the process made, from the
# kernel's own accounting, read while the process has ended but not yet
# been reaped.
cat >"$work/once.py" <<'EOF'
import os, sys, time

out = sys.argv[1]
argv = ["/usr/bin/time", "-f", "%M", "-o", out + ".rss"] + sys.argv[2:]
start = time.monotonic()
pid = os.fork()
if pid == 0:
    null = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(null, fd)
    os.execv(argv[0], argv)
os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
wall = time.monotonic() - start
io = dict(line.split(": ") for line in open(f"/proc/{pid}/io").read().splitlines())
os.waitpid(pid, 0)
rss = open(out + ".rss").read().split()[-1]
open(out, "w").write(f"{wall}\t{rss}\t{io['rchar']}\t{io['syscr']}\n")
EOF

: >"$work/plan.tsv"
for which in $which_images; do
    img=$images/fat32-$which.img
    python3 "$work/bound.py" "$img" >"$work/bound-$which.tsv"
    {
        printf '%s\tdbtree scan + first screen\t%s --keys Esc --dump-screen /dev/null -d C=%s\n' "$which" "$dbtree" "$img"
        printf '%s\tdbtree --list\t%s --list -d C=%s\n' "$which" "$dbtree" "$img"
        printf '%s\tmdir -/ -a (mtools)\tmdir -/ -a -i %s ::\n' "$which" "$img"
        printf '%s\tfls -r -p (Sleuth Kit)\tfls -r -p %s\n' "$which" "$img"
        printf '%s\tlimit (C floor)\t%s %s\n' "$which" "$limit" "$img"
    } >>"$work/plan.tsv"
    "$dbtree" --list=paths -d C="$img" | wc -l >"$work/listed-$which.txt"
done

n=0
while IFS="$(printf '\t')" read -r which label command; do
    n=$((n + 1))
    img=$images/fat32-$which.img
    # A first run, which also warms the page cache, tells how to measure.
    # shellcheck disable=SC2086
    python3 "$work/once.py" "$work/$n.once" $command
    seconds=$(cut -f1 "$work/$n.once" | cut -d. -f1)
    if [ "$seconds" -ge 120 ]; then
        echo once >"$work/$n.mode"
        continue
    fi
    if [ "$seconds" -ge 10 ]; then
        echo few >"$work/$n.mode"
        hyperfine -N -i --runs 3 --export-json "$work/$n.json" "$command" </dev/null >/dev/null 2>&1
    else
        hyperfine -N -i --warmup 2 --min-runs 10 --export-json "$work/$n.json" "$command" </dev/null >/dev/null 2>&1
        # shellcheck disable=SC2086
        valgrind --tool=callgrind --callgrind-out-file="$work/$n.callgrind" $command </dev/null >/dev/null \
            2>"$work/$n.valgrind" || true
        for run in 1 2 3; do
            # shellcheck disable=SC2086
            /usr/bin/time -v $command </dev/null >/dev/null 2>>"$work/$n.time" || true
        done
    fi
    # shellcheck disable=SC2086
    strace -f -y -e trace=read,pread64 -o "$work/$n.strace" $command </dev/null >/dev/null 2>&1 || true
    grep -F "<$img>" "$work/$n.strace" | awk -F'= ' '{bytes += $NF; calls++} END {printf "%.0f\t%d\n", bytes, calls}' \
        >"$work/$n.reads"
    rm -f "$work/$n.strace"
done <"$work/plan.tsv"

python3 - "$work" "$results" "bench/fat32-peers.sh $invocation" "$(cat /proc/loadavg)" "$which_images" \
    "$(git -C "$root" log -1 --format=%h 2>/dev/null || echo unknown)" <<'EOF'
import datetime, json, os, re, subprocess, sys

work, results, invocation, load, which_images, commit = sys.argv[1:7]
heading = "## FAT32 volumes of 2 TiB and 32 GB (bench/fat32-peers.sh)"
rows = []
for n, line in enumerate(open(os.path.join(work, "plan.tsv")), start=1):
    which, label, command = line.rstrip("\n").split("\t")
    row = {"image": which, "label": label, "command": command}
    once = open(os.path.join(work, f"{n}.once")).read().split("\t")
    mode_file = os.path.join(work, f"{n}.mode")
    row["mode"] = open(mode_file).read().strip() if os.path.exists(mode_file) else "full"
    if row["mode"] == "once":
        row.update(ms=float(once[0]) * 1000, bytes=int(once[2]), calls=int(once[3]))
    else:
        row["ms"] = json.load(open(os.path.join(work, f"{n}.json")))["results"][0]["median"] * 1000
        row["bytes"], row["calls"] = (int(v) for v in open(os.path.join(work, f"{n}.reads")).read().split())
    row["ir"], row["kib"] = None, int(once[1])
    if row["mode"] == "full":
        collected = re.search(r"Collected : (\d+)", open(os.path.join(work, f"{n}.valgrind")).read())
        row["ir"] = int(collected.group(1)) if collected else None
        peaks = [int(k) for k in re.findall(r"Maximum resident set size \(kbytes\): (\d+)",
                                             open(os.path.join(work, f"{n}.time")).read())]
        row["kib"] = min(peaks)
    rows.append(row)


def ratio(value, base):
    return f"{value / base:.1f}x" if value is not None and base else "-"


def number(value):
    return "n/a" if value is None else f"{value:,}"


cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "unknown")
nproc = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
out = [heading, "",
       f"Made by `{invocation}` on {datetime.date.today().isoformat()}, the work tree at {commit}; "
       f"machine: {nproc} CPUs, {cpu}; load average at the end {' '.join(load.split()[:3])}.", "",
       "Images from bench/make-fat32-images.sh. Bytes and calls are the reads of the image file "
       "(`strace -f -y -e trace=read,pread64`); wall time is hyperfine's median (`-N`, 2 warm-up runs, at "
       "least 10 runs, warm page cache); instructions are callgrind's total Ir for the whole process; peak RSS "
       "is the least of three runs of `/usr/bin/time -v`. Ratios are each command's figure over the "
       "browser's scan. A row marked * took 10 s or more: the median of 3 runs, peak RSS from one, no "
       "instructions (callgrind would take an hour). A row marked ** took 2 minutes or more and ran once "
       "under `/usr/bin/time`: wall time and peak RSS from that run, bytes and calls from the kernel's "
       "accounting of every read of the process (`/proc/PID/io`: the image's and the few of start-up).", ""]
names = {"2t": "fat32-2t.img: 2 TiB, 32 KiB clusters", "32g": "fat32-32g.img: 32 GB, 16 KiB clusters"}
for which in which_images.split():
    name = names[which]
    dirs, entries, dclusters, cbytes, fsectors, sbytes, bound, up_to_end = (
        int(v) for v in open(os.path.join(work, f"bound-{which}.tsv")).read().split())
    listed = int(open(os.path.join(work, f"listed-{which}.txt")).read())
    group = [r for r in rows if r["image"] == which]
    scan = group[0]
    out += [f"### {name}", "",
            f"{dirs:,} directories and {entries:,} entries in all; the browser keeps {listed - 1:,} "
            "(its directories and tables).", "",
            "| command | bytes read | vs scan | read calls | vs scan | instructions | vs scan | "
            "peak RSS KiB | vs scan | median ms | vs scan |",
            "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in group:
        mark = {"full": "", "few": " *", "once": " **"}[r["mode"]]
        out.append(f"| {r['label']}{mark} | {number(r['bytes'])} | {ratio(r['bytes'], scan['bytes'])} | "
                   f"{number(r['calls'])} | {ratio(r['calls'], scan['calls'])} | {number(r['ir'])} | "
                   f"{ratio(r['ir'], scan['ir'])} | {number(r['kib'])} | {ratio(r['kib'], scan['kib'])} | "
                   f"{r['ms']:,.1f} | {ratio(r['ms'], scan['ms'])} |")
    peers = [r for r in group if r["label"].startswith(("mdir", "fls"))]
    best_bytes = min(r["bytes"] for r in peers)
    best_ms = min(r["ms"] for r in peers)
    # The records a scan keeps: one of 32 bytes a directory and table, and a terminator a directory.
    records = (listed - 1) + (dirs + 1)
    rest = scan["kib"] * 1024 - 32 * records
    out += ["",
            f"- Bound: {dclusters:,} directory clusters of {cbytes:,} bytes, {fsectors:,} FAT sectors and 3 "
            f"sectors of {sbytes} bytes: {bound:,} bytes. The scan read {scan['bytes']:,} "
            f"({'within' if scan['bytes'] <= bound else 'PAST'} it: {scan['bytes'] / bound:.3f} of it); the "
            f"directories' sectors up to their end marks alone are {up_to_end:,}.",
            f"- Fewer bytes than the best of mdir and fls: {best_bytes / scan['bytes']:.1f}x (target 20x); "
            f"less time: {best_ms / scan['ms']:.1f}x (target 10x).",
            f"- Peak RSS {scan['kib']:,} KiB, {scan['kib'] * 1024 / max(listed - 1, 1):.1f} bytes per entry kept; "
            f"less the {records:,} records of 32 bytes (entries and a terminator a directory), "
            f"{rest / 1024:,.0f} KiB.", ""]
out += ["The commands:", "", "```"] + [r["command"] for r in rows] + ["```", ""]
section = "\n".join(out)

text = open(results).read() if os.path.exists(results) else "# Benchmark results\n"
start = text.find(heading)
if start < 0:
    text = text.rstrip("\n") + "\n\n" + section
else:
    following = text.find("\n## ", start + len(heading))
    text = text[:start] + section + ("" if following < 0 else text[following:])
open(results, "w").write(text)
print(section)
EOF

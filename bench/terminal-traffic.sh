#!/bin/sh
# Bytes the browser sends to an 80x25 terminal (tmux, TERM=screen) on the
# built-in sample volume (and on largest.img when IMAGE_DIR holds it): the
# first screen, then one Down, one PgDn, one End and one drive switch ('c',
# which scans drive C again), each counted alone. SLOW_IMAGE, a volume whose
# scan takes long (bench/make-fat32-images.sh's), adds a row: its first
# screen includes the count of directories shown while the scan runs.
# Appends a table to bench/RESULTS.md.
#
# Usage: bench/terminal-traffic.sh [BUILD_DIR [IMAGE_DIR [SLOW_IMAGE]]]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build-bench}" && pwd)
dbtree=$build/dbtree
results=$here/RESULTS.md
images=${2:-$build/images}
slow_image=${3:-}
command -v tmux >/dev/null || { echo "$0: tmux not found" >&2; exit 1; }
[ -x "$dbtree" ] || { echo "$0: build $build first" >&2; exit 1; }

work=$(mktemp -d)
socket=dbtree-traffic-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
log=$work/out

size() { wc -c <"$log" | tr -d ' '; }

# Waits until the output has stopped growing for a while, then gives its size.
settled_size() {
    last=-1
    same=0
    while [ "$same" -lt 5 ]; do
        sleep 0.1
        now=$(size)
        if [ "$now" = "$last" ]; then same=$((same + 1)); else same=0; fi
        last=$now
    done
    echo "$last"
}

# measure LABEL [DRIVE OPTIONS]: one run of the browser, a row of the table.
measure() {
    label=$1
    shift
    : >"$log"
    tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s traffic "sleep 0.5; exec env TERM=screen $dbtree $*"
    tmux -L "$socket" set-option -t traffic status off
    tmux -L "$socket" pipe-pane -o -t traffic "cat >> $log"
    first=$(settled_size)
    tmux -L "$socket" send-keys -t traffic Down
    after_down=$(settled_size)
    tmux -L "$socket" send-keys -t traffic NPage
    after_pgdn=$(settled_size)
    tmux -L "$socket" send-keys -t traffic End
    after_end=$(settled_size)
    tmux -L "$socket" send-keys -t traffic c
    after_switch=$(settled_size)
    tmux -L "$socket" send-keys -t traffic Escape
    sleep 0.3
    tmux -L "$socket" kill-server 2>/dev/null || true
    down=$((after_down - first))
    pgdn=$((after_pgdn - after_down))
    end=$((after_end - after_pgdn))
    switch=$((after_switch - after_end))
    echo "| $label | $first | $down ($((down * 100 / first))%) | $pgdn ($((pgdn * 100 / first))%) | $end ($((end * 100 / first))%) | $switch ($((switch * 100 / first))%) |"
}

{
    echo "## Terminal traffic (bench/terminal-traffic.sh)"
    echo
    echo "Bytes written to an 80x25 tmux pane (TERM=screen), $(date +%F); in brackets, the share of the"
    echo "first screen (a full repaint). The sample volume's tree fits on one page, so PgDn changes"
    echo "nothing there; the largest image shows a real page turn."
    echo
    echo "| volume | first screen | Down | PgDn | End | drive switch ('c') |"
    echo "|---|---:|---:|---:|---:|---:|"
    measure "built-in sample (no -d)"
    if [ -f "$images/largest.img" ]; then
        measure "largest.img" -d "C=$images/largest.img"
    fi
    if [ -n "$slow_image" ]; then
        measure "$(basename "$slow_image") (slow scan)" -d "C=$slow_image"
    fi
    echo
} | tee -a "$results"

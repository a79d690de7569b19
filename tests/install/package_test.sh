#!/usr/bin/env bash
# Makes the Debian package from the build folder, checks that it depends on
# the package of every shared library the program needs, unpacks it into a
# scratch root with dpkg -x, and runs what it installed: the program's
# --version, the manual through man (no roff warning) and lexgrog, and both
# completions. Skips (status 77) with the reason when a tool is missing.
# Usage: package_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps man lexgrog readelf; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed" >&2
        exit 77
    fi
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log" >&2
    echo "FAIL: cpack -G DEB failed" >&2
    exit 1
fi
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made no single .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"

# Every library the program links dynamically comes from a package it depends on
# (with ncursesw linked in statically, that is only the C library's).
depends=$(dpkg-deb -f "$deb" Depends)
depended=" $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends") "  # the package names alone
for library in $(readelf -d "$build/dbtree" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v lib="$library" '$1 == lib { print $NF; exit }')
    [ -n "$path" ] || { fail "can't find $library"; continue; }
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null ||
            dpkg -S "${path#/usr}" 2>/dev/null) || { fail "no package holds $path"; continue; }
    package=${owner%%:*}
    [[ $depended == *" $package "* ]] || fail "links $library from $package, but Depends is '$depends'"
done

root=$scratch/root
dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x failed" >&2; exit 1; }
shown=$("$root/usr/bin/dbtree" --version) || fail "the installed dbtree --version failed"
[ "$shown" = "dbtree $version" ] || fail "the installed dbtree --version says '$shown', not 'dbtree $version'"

page=$root/usr/share/man/man1/dbtree.1.gz
if [ -f "$page" ]; then
    # man --warnings=w passes -ww to groff, every kind of warning: any shows on standard error.
    if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings"; then
        fail "man -l $page failed"
    fi
    [ -s "$scratch/warnings" ] && fail "man reports roff warnings: $(cat "$scratch/warnings")"
    grep -q "dbtree $version" "$scratch/page.txt" || fail "the page doesn't show version $version"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" "$scratch/page.txt" || fail "the page has no $section section"
    done
    lexgrog "$page" >"$scratch/lexgrog" 2>&1 || fail "lexgrog can't read the page's NAME: $(cat "$scratch/lexgrog")"
    grep -q 'dbtree - ' "$scratch/lexgrog" || fail "lexgrog finds no 'dbtree - ' in NAME: $(cat "$scratch/lexgrog")"
else
    fail "no manual at usr/share/man/man1/dbtree.1.gz"
fi

completion=$root/usr/share/bash-completion/completions/dbtree
if [ -f "$completion" ]; then
    bash --norc --noprofile -c 'source "$1" && complete -p dbtree' _ "$completion" >/dev/null ||
        fail "the bash completion doesn't load"
else
    fail "no bash completion at usr/share/bash-completion/completions/dbtree"
fi
[ -f "$root/usr/share/zsh/vendor-completions/_dbtree" ] ||
    fail "no zsh completion at usr/share/zsh/vendor-completions/_dbtree, where Debian's zsh looks"

[ $failures -eq 0 ] || exit 1
echo "$(basename "$deb"): Depends: $depends"

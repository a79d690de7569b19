#!/usr/bin/env bash
# Installs the build under a scratch home's ~/.local with cmake --install, as
# `scripts/install ~/.local` does, and finds each part as that user's shell
# would, with nothing set but HOME and PATH: dbtree on the PATH, `man dbtree`
# through man's search path (which man makes from the PATH), bash's completion
# through bash-completion's loader, zsh's through the fpath the README gives.
# Usage: home_install_test.sh BUILD_DIR VERSION
set -uo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

home=$scratch/home
prefix=$home/.local
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    echo "FAIL: cmake --install $build --prefix $prefix failed" >&2
    exit 1
fi
as_user=(env -i HOME="$home" PATH="$prefix/bin:/usr/bin:/bin" LC_ALL=C.UTF-8)

shown=$("${as_user[@]}" dbtree --version) || fail "dbtree --version from the PATH failed"
[ "$shown" = "dbtree $version" ] || fail "dbtree --version says '$shown', not 'dbtree $version'"

if command -v man >/dev/null; then
    page=$("${as_user[@]}" man -w dbtree 2>&1)
    [ "$page" = "$prefix/share/man/man1/dbtree.1.gz" ] || fail "man -w dbtree finds '$page'"
else
    echo "man is missing: the manual's place is not checked" >&2
fi

loader=/usr/share/bash-completion/bash_completion
if [ -f "$loader" ]; then
    # bash-completion 2.12 renamed its loader; the old name stays as an alias.
    loaded=$("${as_user[@]}" bash --norc --noprofile -c \
        'source "$1"; if declare -F _comp_load >/dev/null; then _comp_load dbtree; else __load_completion dbtree; fi
         complete -p dbtree' _ "$loader" 2>&1)
    [[ $loaded == *"-F _dbtree dbtree"* ]] || fail "bash-completion doesn't load dbtree's completion: $loaded"
else
    echo "bash-completion is missing: bash's loading of the completion is not checked" >&2
fi

if command -v zsh >/dev/null; then
    loaded=$("${as_user[@]}" zsh -fc 'fpath=(~/.local/share/zsh/site-functions $fpath)
        autoload -Uz compinit && compinit -u -d ~/.zcompdump && print -r -- ${_comps[dbtree]}' 2>&1)
    [ "$loaded" = _dbtree ] || fail "zsh's compinit doesn't find _dbtree: $loaded"
else
    echo "zsh is missing: its loading of the completion is not checked" >&2
fi

[ $failures -eq 0 ] || exit 1
echo "installed under ~/.local: the program, its manual and both completions are found"

#!/usr/bin/env bash
# Every option that `dbtree --help` prints has a paragraph of its own in the
# manual's OPTIONS section and a row in the README's table of options, and is
# offered by the bash and zsh completions; and the manual and the completions
# offer no option that --help doesn't know. An option added to the command line
# without its documentation fails here, with the file to change.
# Usage: documented_options.sh DBTREE SOURCE_DIR
set -uo pipefail
dbtree=$1 source_dir=$2
manual=$source_dir/doc/dbtree.1.in
bash_completion=$source_dir/completion/dbtree.bash
zsh_completion=$source_dir/completion/_dbtree
readme=$source_dir/README.md
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Options in --help: every --long word in it, and every -x standing alone.
help=$("$dbtree" --help) || { echo "FAIL: $dbtree --help failed" >&2; exit 1; }
options_in() {  # the options named in standard input, one a line, sorted
    grep -oP -- '(?<![A-Za-z0-9_-])--[a-z][a-z0-9-]*|(?<![^\s(,"])-[A-Za-z](?=[\s,="]|$)' | sort -u
}
mapfile -t help_options < <(options_in <<<"$help")
if [ ${#help_options[@]} -lt 5 ]; then
    echo "FAIL: found only ${#help_options[@]} options in --help: ${help_options[*]}" >&2
    exit 1
fi

# The manual: its OPTIONS section, roff escapes and font changes taken out;
# and the tags of its paragraphs (the line after each .TP), where each option
# of --help has one of its own, not a mention inside another's.
unroff() { sed 's/\\-/-/g; s/\\f[BIRP]//g; s/\\(aq/'"'"'/g'; }
manual_options_section=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual")
mapfile -t manual_options < <(unroff <<<"$manual_options_section" | options_in)
mapfile -t manual_tags < <(awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' <<<"$manual_options_section" |
    unroff | options_in)

# The README: the first cells of its table of options, the rows that begin
# with an option.
mapfile -t readme_options < <(grep -oP '^\| `-[^|]*' "$readme" | tr -d '`' | options_in)

# What each shell's completion offers after a lone "-".
here=$(dirname "$0")
mapfile -t bash_options < <("$here/bash_complete.sh" "$bash_completion" 'dbtree -' | grep -v '^@@' | sed 's/=$//' | sort -u)
[ ${#bash_options[@]} -gt 0 ] || fail "$bash_completion offers no options after '-'"
# zsh and a pseudo-terminal for it (zpty), which a bare container may lack.
if zsh -fc 'zmodload zsh/zpty && zpty probe true && zpty -d probe' 2>/dev/null; then
    zsh -n "$zsh_completion" || fail "$zsh_completion: zsh finds a syntax error"
    mapfile -t zsh_options < <(zsh -f "$here/zsh_complete.zsh" "$(dirname "$zsh_completion")" 'dbtree -' |
        grep -v '^@@' | sed 's/=$//' | sort -u)
    [ ${#zsh_options[@]} -gt 0 ] || fail "$zsh_completion offers no options after '-'"
else
    echo "zsh or its zpty module is missing: its completion is not checked" >&2
    zsh_options=("${help_options[@]}")
fi

contains() {  # contains WORD LIST...
    local word=$1 item
    shift
    for item in "$@"; do [ "$item" = "$word" ] && return 0; done
    return 1
}

for option in "${help_options[@]}"; do
    contains "$option" "${manual_tags[@]}" ||
        fail "$option is in --help but has no paragraph (.TP and its tag) in the OPTIONS section of doc/dbtree.1.in"
    contains "$option" "${bash_options[@]}" ||
        fail "$option is in --help but not in completion/dbtree.bash (_dbtree_options)"
    contains "$option" "${zsh_options[@]}" ||
        fail "$option is in --help but not in completion/_dbtree (its _arguments lines)"
    contains "$option" "${readme_options[@]}" ||
        fail "$option is in --help but has no row of its own in README.md's table of options"
done
for option in "${manual_options[@]}"; do
    contains "$option" "${help_options[@]}" ||
        fail "doc/dbtree.1.in describes $option, which --help doesn't know"
done
for option in "${bash_options[@]}"; do
    contains "$option" "${help_options[@]}" ||
        fail "completion/dbtree.bash offers $option, which --help doesn't know"
done
for option in "${zsh_options[@]}"; do
    contains "$option" "${help_options[@]}" ||
        fail "completion/_dbtree offers $option, which --help doesn't know"
done

if [ $failures -ne 0 ]; then
    echo "$failures problem(s); options in --help: ${help_options[*]}" >&2
    exit 1
fi
echo "documented: ${help_options[*]}"

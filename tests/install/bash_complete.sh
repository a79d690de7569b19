#!/usr/bin/env bash
# Prints what bash's completion for dbtree offers at the end of each LINE: its
# candidates, one a line, then a line "@@" followed by the options the
# completion gave readline with compopt ("@@ nospace"). The words are split as
# readline splits them (at blanks, and '=' as a word of its own) and the
# completion function is called as bash calls it.
# Usage: bash_complete.sh COMPLETION_FILE LINE...
file=$1
shift
source "$file" || exit 1
# Outside a completion the builtin refuses to run; this one records what is
# asked of it, and only when it runs in the completion's own shell, as readline
# needs (a compopt in a subshell changes nothing).
compopt() {
    while (($#)); do
        case $1 in
            -o) readline_options+=" $2"; shift 2 ;;
            *) shift ;;
        esac
    done
}
for line in "$@"; do
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *[[:blank:]] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=() readline_options=
    _dbtree dbtree "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
    echo "@@$readline_options"
done

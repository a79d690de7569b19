#!/usr/bin/env bash
# Prints what bash's completion for dbtree offers at the end of each LINE: its
# candidates, one a line, then a line "@@". The words are split as readline
# splits them (at blanks, and '=' as a word of its own) and the completion
# function is called as bash calls it.
# Usage: bash_complete.sh COMPLETION_FILE LINE...
file=$1
shift
source "$file" || exit 1
for line in "$@"; do
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *[[:blank:]] ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) COMP_LINE=$line COMP_POINT=${#line}
    COMPREPLY=()
    _dbtree dbtree "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
    echo @@
done

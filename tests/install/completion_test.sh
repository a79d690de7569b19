#!/usr/bin/env bash
# The values the bash and zsh completions offer, in a scratch folder of image
# files: list formats, drive letters, sources after L= and as DISK, key names
# and table extensions in a list, output files.
# Usage: completion_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir images
touch disk.img floppy.ima images/card.img 2019-05-01.img

letters='A B C D E F G H I J K L M N O P Q R S T U V W X Y Z'
# LINE | the candidates, in any order | what bash's completion tells readline
# (nospace: no blank after a value that goes on, such as "C=" or a list;
# filenames: a folder gets its '/', a name its quoting). Each candidate is
# compared after its last comma and its last slash (bash offers the whole list
# and path, zsh the last item), without a trailing '=' (zsh offers --list= as
# --list with an optional value).
cases=(
    "dbtree --list=|json paths tree|"
    "dbtree --list=p|paths|"
    "dbtree --li|--list|"
    "dbtree -d |$letters|nospace"
    "dbtree -d c|C|nospace"
    "dbtree -d C=|2019-05-01.img disk.img floppy.ima images|filenames"
    "dbtree -d C=di|disk.img|filenames"
    "dbtree -d C=images/|card.img|filenames"
    "dbtree --drive=C=fl|floppy.ima|filenames"
    "dbtree -s |$letters|"
    "dbtree -s d|D|"
    "dbtree --keys Up,D|Delete Down|nospace"
    "dbtree --keys=En|End Enter|nospace"
    "dbtree --tables |CDX DB DBF DBT FPT MDB MDX NDX '*'|nospace"
    "dbtree --tables DBF,N|NDX|nospace"
    "dbtree --tables=D|DB DBF DBT|nospace"
    "dbtree --dump-screen fl|floppy.ima|filenames"
    "dbtree --cwd-file images/|card.img|filenames"
    "dbtree --color=|always auto never|"
    "dbtree --color n|never|"
    "dbtree di|disk.img|filenames"
    "dbtree 25 images/|card.img|filenames"
    "dbtree --disk fl|floppy.ima|filenames"
    "dbtree --drives=|json text|"
    "dbtree -- -||filenames"
    "dbtree 20|2019-05-01.img|filenames"
    "dbtree -- 20|2019-05-01.img|filenames"
    "dbtree -- --list di|disk.img|filenames"
    "dbtree --catalog=|csv json text|"
    "dbtree --list --deleted=|all|"
    "dbtree --catalog --l|--long-names|"
    "dbtree --list --c|--codepage --color|"
    "dbtree --list --d|--deleted --disk --drive|"
    "dbtree --list=json --p||"
    "dbtree --drives --l|--long-names|"
    "dbtree --cwd-file x --l|--long-names|"
    "dbtree --keys Esc --d|--deleted --disk --drive --drives --dump-screen|"
)
lines=()
for entry in "${cases[@]}"; do lines+=("${entry%%|*}"); done

failures=0
check() {  # check SHELL: compares its candidates for every line, read from standard input
    local shell=$1 i=0 got=() line expected options
    while IFS= read -r line; do
        if [[ $line != @@* ]]; then
            line=${line%/}
            line=${line##*[,/]}
            got+=("${line%=}")
            continue
        fi
        options=${line#@@}
        expected=${cases[i]#*|}
        expected=$(tr ' ' '\n' <<<"${expected%|*}" | grep -v '^$' | sort | tr '\n' ' ')
        line=$(printf '%s\n' "${got[@]}" | grep -v '^$' | sort -u | tr '\n' ' ')
        if [ "$line" != "$expected" ]; then
            echo "FAIL: $shell: '${lines[i]}' offers '$line', not '$expected'" >&2
            failures=$((failures + 1))
        fi
        expected=${cases[i]##*|}
        if [ "$shell" = bash ] && [ "$(xargs -n1 <<<"$options" | sort -u | xargs)" != "$expected" ]; then
            echo "FAIL: bash: '${lines[i]}' sets readline's options '${options# }', not '$expected'" >&2
            failures=$((failures + 1))
        fi
        got=()
        i=$((i + 1))
    done
    [ $i -eq ${#cases[@]} ] || { echo "FAIL: $shell answered $i of ${#cases[@]} lines" >&2; failures=$((failures + 1)); }
}

check bash < <("$here/bash_complete.sh" "$source_dir/completion/dbtree.bash" "${lines[@]}")
# zsh and a pseudo-terminal for it (zpty), which a bare container may lack.
if zsh -fc 'zmodload zsh/zpty && zpty probe true && zpty -d probe' 2>/dev/null; then
    check zsh < <(zsh -f "$here/zsh_complete.zsh" "$source_dir/completion" "${lines[@]}")
else
    echo "zsh or its zpty module is missing: its completion is not checked" >&2
fi
[ $failures -eq 0 ] || exit 1
echo "completions: ${#cases[@]} lines in bash and zsh"

# bash completion for dbtree                               -*- shell-script -*-
# Options, the values they take, and file names for image sources. Needs no
# helper from the bash-completion package, so it also works when sourced alone.

_dbtree_options='-d --drive -s --start --keys --dump-screen --cwd-file --pick-file --list --list= --catalog --catalog= --extract --from --from-file --manifest --all-drives --deleted --deleted= --long-names --codepage --tables --color --color= --mouse --disk --drives --drives= -h --help -V --version'
_dbtree_list_formats='tree paths json'
_dbtree_colour_choices='auto always never'
_dbtree_key_names='Up Down Left Right PgUp PgDn Home End Enter Esc Space Tab Backspace Insert Delete
    F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Comma'
_dbtree_table_extensions='DB DBF MDB NDX MDX CDX FPT DBT'
_dbtree_codepages='437 737 775 850 852 855 857 858 860 861 862 863 865 866 869'
_dbtree_letters='A B C D E F G H I J K L M N O P Q R S T U V W X Y Z'

# Sets COMPREPLY to the candidates for VALUE, the value of OPTION. Runs in the
# completion's own shell, not in $(...), so that compopt reaches readline.
_dbtree_values()
{
    local option=$1 value=$2 letter before= IFS=$' \t\n'
    case $option in
        -d | --drive)
            if [[ $value == *=* ]]; then
                compopt -o filenames 2>/dev/null
                mapfile -t COMPREPLY < <(compgen -P "${value%%=*}=" -f -- "${value#*=}")
            else
                compopt -o nospace 2>/dev/null
                for letter in $(compgen -W "$_dbtree_letters" -- "${value^^}"); do
                    COMPREPLY+=("$letter=")
                done
            fi
            ;;
        -s | --start) mapfile -t COMPREPLY < <(compgen -W "$_dbtree_letters" -- "${value^^}") ;;
        --keys)
            # A comma-separated list: complete its last item.
            [[ $value == *,* ]] && before=${value%,*},
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "$_dbtree_key_names" -- "${value##*,}")
            ;;
        --extract)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$value")
            ;;
        --dump-screen | --cwd-file | --pick-file | --disk | --from-file | --manifest)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$value")
            ;;
        --list) mapfile -t COMPREPLY < <(compgen -W "$_dbtree_list_formats" -- "$value") ;;
        --drives) mapfile -t COMPREPLY < <(compgen -W 'text json' -- "$value") ;;
        --catalog) mapfile -t COMPREPLY < <(compgen -W 'text csv json' -- "$value") ;;
        --deleted) mapfile -t COMPREPLY < <(compgen -W 'all' -- "$value") ;;
        --codepage) mapfile -t COMPREPLY < <(compgen -W "$_dbtree_codepages" -- "$value") ;;
        --tables)
            [[ $value == *,* ]] && before=${value%,*},
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -P "$before" -W "$_dbtree_table_extensions" -- "${value##*,}")
            # '*' (every file a table) stands alone, quoted so that the shell leaves it.
            [[ -z $before && $value != [!\']* ]] && COMPREPLY+=("'*'")
            ;;
        --color) mapfile -t COMPREPLY < <(compgen -W "$_dbtree_colour_choices" -- "$value") ;;
    esac
}

# Prints the options to offer after WORDS, the words before the one being
# completed: a listing (--list, --drives, --catalog) takes neither another
# listing nor the browser's output files, and those take no listing; an
# extraction (--extract) is a run of its own in the same way.
_dbtree_offered()
{
    local word excluded= IFS=$' \t\n'
    for word; do
        case $word in
            --list | --list=*) excluded+=' --drives --drives= --catalog --catalog= --extract --dump-screen --cwd-file --pick-file' ;;
            --drives | --drives=*) excluded+=' --list --list= --catalog --catalog= --extract --dump-screen --cwd-file --pick-file' ;;
            --catalog | --catalog=*) excluded+=' --list --list= --drives --drives= --extract --dump-screen --cwd-file --pick-file' ;;
            --extract | --extract=*) excluded+=' --list --list= --drives --drives= --catalog --catalog= --dump-screen --cwd-file --pick-file' ;;
            --dump-screen | --dump-screen=* | --cwd-file | --cwd-file=* | --pick-file | --pick-file=*)
                excluded+=' --list --list= --drives --drives= --catalog --catalog= --extract' ;;
        esac
    done
    for word in $_dbtree_options; do
        [[ "$excluded " == *" $word "* ]] || echo "$word"
    done
}

_dbtree()
{
    local i word
    local -a words=()
    COMPREPLY=()
    # bash splits words at '=': "--list=js" arrives as "--list" "=" "js".
    # Join them again so that each option and its value are seen whole.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((${#words[@]})) && [[ $word == = || ${words[-1]} == *= ]]; then
            words[-1]+=$word
        else
            words+=("$word")
        fi
    done
    local n=${#words[@]}
    local cur=${words[n - 1]} prev=
    ((n > 1)) && prev=${words[n - 2]}
    # After "--" every word is a DISK or a setting: only file names are offered.
    for word in "${words[@]:0:n-1}"; do
        if [[ $word == -- ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return 0
        fi
    done

    # The option whose value is being typed, and the text of the word before that value.
    local option= value= lead=
    case $cur in
        --*=*) option=${cur%%=*} lead=$option= value=${cur#*=} ;;
        -[ds]?*) option=${cur:0:2} lead=$option value=${cur:2} ;;
        -*) ;;
        *) case $prev in
               -d | --drive | -s | --start | --keys | --dump-screen | --cwd-file | --pick-file | --codepage | --tables | --color | --disk | \
               --extract | --from | --from-file | --manifest)
                   option=$prev value=$cur
                   ;;
           esac ;;
    esac

    if [[ -n $option ]]; then
        _dbtree_values "$option" "$value"
        COMPREPLY=("${COMPREPLY[@]/#/$lead}")
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_dbtree_offered "${words[@]:0:n-1}")" -- "$cur")
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    else
        # A DISK: an image file or a device. A name may begin with a digit
        # (2019-05-01.img); only a word that is wholly a number is a setting.
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    # bash puts back only what follows the last '=' of the word.
    if [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]#"${cur%=*}="}")
    fi
    return 0
} &&
    complete -F _dbtree dbtree

# ex: filetype=sh

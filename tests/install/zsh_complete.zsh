# Prints what zsh's completion offers at the end of each LINE: its candidates,
# one a line, then a line "@@". Runs an interactive zsh on a pseudo-terminal
# with only DIR added to fpath, types each LINE and Tab, and records every
# candidate the completion functions hand to compadd.
# Usage: zsh -f zsh_complete.zsh DIR LINE...
zmodload zsh/zpty || exit 1
dir=$1
shift
out=$(mktemp) || exit 1
zpty shell zsh -f -i
zpty -w shell "PS1='' PS2=''; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell "zstyle ':completion:*' menu no; zstyle ':completion:*' list-prompt ''"
zpty -w shell "compadd() {
    if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi
    local -a found; builtin compadd -A found \"\$@\"
    (( \${#found} )) && print -rl -- \$found >> ${(q)out}
    builtin compadd \"\$@\"
}"
# Tab runs the completion and then writes the marker that ends its candidates.
zpty -w shell "_complete_and_mark() { _main_complete; print -r -- @@ >> ${(q)out}; }"
zpty -w shell "zle -C complete-and-mark complete-word _complete_and_mark; bindkey '^I' complete-and-mark"
count=0
for line in "$@"; do
    # zsh skips a completion while more keys wait: type the next line only once
    # this one's marker is written.
    zpty -w -n shell "$line"$'\t'
    count=$((count + 1))
    for i in {1..200}; do
        (( $(grep -c '^@@$' $out) >= count )) && break
        sleep 0.02
    done
    zpty -w -n shell $'\C-u'
done
zpty -d shell
cat $out
rm -f $out

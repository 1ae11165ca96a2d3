#!/usr/bin/env bash
# Every option that kovra --help lists is the same in the manual page and in the bash, zsh and fish
# completions, each with "=" where it takes a value, and kovra itself takes it.
# Usage: check_option_lists.sh KOVRA PAGE BASH ZSH FISH
set -u
kovra=$1 page=$2 bash_file=$3 zsh_file=$4 fish_file=$5

# Each prints its options one a line, sorted: "-n", "--dry-run", "--charset=" ("--" itself left out).
from_help() {
  LC_ALL=C "$kovra" --help | tr -d '\r' | grep -E '^  -' |
    sed -E 's/^  (-[^ ,]+(, -[^ ,]+)*) .*/\1/; s/, /\n/g' | sed -E 's/=.*/=/' | grep -vx -- '--'
}
from_page() {  # the tag lines of OPTIONS
  sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" | grep -A1 '^\.TP' | grep -E '^\.B[IR]? ' |
    sed -E 's/\\-/-/g; s/^\.B[IR]? //; s/ "?, "? /\n/g; s/" //g; s/ .*//; s/=.*/=/' | grep -vx -- '--'
}
from_bash() {  # the words of the compgen list of options
  sed -n '/compgen -W "-n/,/"/p' "$bash_file" | sed -E 's/.*-W "//; s/".*//' | tr ' ' '\n' |
    grep -E '^-' | grep -vx -- '--'
}
from_zsh() {  # the option specs of _arguments: '--charset=[...]', '(-n --dry-run)'{-n,--dry-run}'[...]'
  sed -n '/^_arguments/,$p' "$zsh_file" | grep -E "^  ['{]" |
    sed -E "s/^  //; s/^'\([^)]*\)'?//; s/^'//; s/^\*//; s/\[.*//; s/[{}']//g" | tr ',' '\n' | grep -E '^-'
}
from_fish() {  # -s X and -l name, with "=" where -x (a value) is required
  grep -E '^complete -c kovra .*-[sl] ' "$fish_file" | while read -r line; do
    value=
    [[ $line == *' -x '* ]] && value==
    short=$(grep -oE ' -s [^ ]+' <<<"$line" | sed 's/ -s /-/')
    long=$(grep -oE ' -l [^ ]+' <<<"$line" | sed 's/ -l /--/')
    [ -n "$short" ] && printf '%s\n' "$short"
    [ -n "$long" ] && printf '%s\n' "$long$value"
  done
}

want=$(from_help | LC_ALL=C sort -u)
if [ -z "$want" ] || [ "$(wc -l <<<"$want")" -lt 5 ]; then
  echo "kovra --help lists no options the check can read:"$'\n'"$want"
  exit 1
fi
failed=0
for source in page bash zsh fish; do
  got=$("from_$source" | LC_ALL=C sort -u)
  if [ "$got" != "$want" ]; then
    echo "the options of $source differ from those of kovra --help (< --help, > $source):"
    diff <(echo "$want") <(echo "$got")
    failed=1
  fi
done

# kovra takes each of them: with --help after it, it prints the usage and ends with 0.
declare -A sample=([--charset=]=utf-8 [--color=]=never [--wait=]=0 [--jobs=]=2 [--exclude=]=tmp [-j]=2)
while read -r option; do
  word=$option
  [[ $option == *= || -n ${sample[$option]:-} ]] && word=$option${sample[$option]:-}
  if ! "$kovra" "$word" --help >/dev/null 2>&1; then
    echo "kovra does not take $word, which --help lists"
    failed=1
  fi
done <<<"$want"
exit $failed

#!/usr/bin/env bash
# The bash completion offers the options, their values, and directories for kovra's one operand
# (files too after a catalog command), nothing after it: on its own, and on top of the
# bash-completion library where that is installed, as an interactive shell loads it.
# Usage: check_completion.sh COMPLETION SCRATCH [LIBRARY]
set -u
completion=$1 scratch=$2 library=${3:-}

rm -rf "$scratch" && mkdir -p "$scratch"/{alpha,'a b',arc/deep,beta} && cd "$scratch" || exit 1
touch apple.txt arc/afile

# Prints, one a line and sorted, what completing the last of the given words after "kovra" offers.
offers() {
  bash --norc --noprofile -c '
    lib=$1 completion=$2
    shift 2
    if [ -n "$lib" ]; then . "$lib" || exit 1; fi
    . "$completion" || exit 1
    complete -p kovra >/dev/null || exit 1
    COMP_WORDS=(kovra "$@") COMP_CWORD=$# COMP_LINE="kovra $*"
    COMP_POINT=${#COMP_LINE}
    _kovra kovra "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}" || exit 1
    [ "${#COMPREPLY[@]}" -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    sh "$1" "$completion" "${@:2}"
}

failed=0
expect() {  # library, wanted offers (one a line), words
  local lib=$1 want=$2 got
  shift 2
  got=$(offers "$lib" "$@")
  if [ "$got" != "$want" ]; then
    echo "with ${lib:-no library}, kovra $* offers:"$'\n'"$got"$'\n'"instead of:"$'\n'"$want"
    failed=1
  fi
}

libraries=("")
if [ -n "$library" ] && [ -f "$library" ]; then libraries+=("$library"); else echo "no bash-completion library"; fi
for lib in "${libraries[@]}"; do
  expect "$lib" $'a b\nalpha\narc' a         # not apple.txt; blanks kept in one offer
  expect "$lib" 'arc/deep' arc/
  expect "$lib" $'a b\nalpha\narc\nbeta' ''
  expect "$lib" '' z
  expect "$lib" '' alpha a                   # a second argument is ignored by kovra: nothing offered
  expect "$lib" $'--\n--charset=\n--color=\n--create\n--dos-rules\n--dry-run\n--edit\n--exclude=\n--export\n--help\n--import\n--jobs=\n--no-progress\n--one-file-system\n--recursive\n--show\n--verbose\n--version\n--wait=\n-V\n-h\n-j\n-n\n-r\n-v\n-x' -
  expect "$lib" '--charset=' --ch
  expect "$lib" 'utf-8' --charset = u          # the word as bash breaks it, at its "="
  expect "$lib" 'cp866' --charset c            # the value as the next word
  expect "$lib" $'always\nauto' --show --color = a
  expect "$lib" 'forever' --wait = f
  expect "$lib" $'a b\nalpha\narc' --wait 5 a          # the value of --wait is no operand
  expect "$lib" '8' -r --jobs = 8
  expect "$lib" $'a b\nalpha\narc' -r -j 4 --exclude 'a*' a   # nor those of --jobs and --exclude
  expect "$lib" $'a b\nalpha\napple.txt\narc' --show a   # a catalog file, or a directory
  expect "$lib" $'a b\nalpha\narc' -n a
  expect "$lib" $'a b\nalpha\narc' --charset=utf-8 a     # a value is no operand
  expect "$lib" $'a b\nalpha\narc' --charset = utf-8 a
  expect "$lib" '' -- -                      # after --, a word with a dash is the operand
  expect "$lib" '' -n alpha -
done
exit $failed

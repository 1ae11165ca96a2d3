#!/usr/bin/env bash
# Completion as a user meets it: an interactive shell in a terminal (tmux), kovra's completion file
# loaded as that shell loads an installed one, a line typed with Tabs in it, and the line read back
# from the screen. Each case types its keys, then a mark, and the line up to the mark is what
# completing left there.
# Usage: check_completion_live.sh SHELL COMPLETION KOVRA SCRATCH
#   SHELL: bash (bash alone), bash-completion (on top of the bash-completion library), zsh or fish;
#   KOVRA: the program, put on PATH, as fish completes only commands it finds.
set -u
kind=$1 completion=$(realpath "$2") kovra=$(realpath "$3") scratch=$4

skip() {
  echo "SKIPPED: $*"
  exit 0
}
command -v tmux >/dev/null || skip "no tmux on this machine to drive an interactive shell"
library=/usr/share/bash-completion/bash_completion
case $kind in
  bash) program=bash ;;
  bash-completion)
    program=bash
    [ -f "$library" ] || skip "no bash-completion library ($library)"
    ;;
  *) program=$kind ;;
esac
command -v "$program" >/dev/null || skip "no $program on this machine"

rm -rf "$scratch" && mkdir -p "$scratch"/{home,tree,bin} || exit 1
scratch=$(cd "$scratch" && pwd)
ln -s "$kovra" "$scratch/bin/kovra" || exit 1
cd "$scratch/tree" && mkdir -p -- alpha "a b" arc/deep -old && touch apple.txt arc/afile || exit 1

home=$scratch/home
case $kind in
  bash | bash-completion)
    # bash alone reads the file from its rc; the library loads it the first time kovra is completed,
    # from where an install under the user's own prefix puts it.
    if [ "$kind" = bash-completion ]; then
      mkdir -p "$home/.local/share/bash-completion/completions" &&
        cp "$completion" "$home/.local/share/bash-completion/completions/kovra" || exit 1
      printf '%s\n' "PS1='\$ '" ". '$library'" >"$home/.bashrc"
    else
      printf '%s\n' "PS1='\$ '" ". '$completion'" >"$home/.bashrc"
    fi
    start=(bash --noprofile --rcfile "$home/.bashrc" -i)
    ;;
  zsh)
    # As a system's zsh finds _kovra in its vendor-completions directory: on fpath, read by compinit.
    mkdir -p "$home/functions" && cp "$completion" "$home/functions/_kovra" || exit 1
    cat >"$home/.zshrc" <<ZSHRC
PS1='\$ '
fpath=('$home/functions' \$fpath)
autoload -Uz compinit && compinit -u -d '$home/.zcompdump'
ZSHRC
    start=(env ZDOTDIR="$home" zsh -i)
    ;;
  fish)
    # fish finds kovra.fish in vendor_completions.d, under the user's data directory as under the
    # system's, and loads it the first time kovra is completed. No suggestions from history or
    # elsewhere: the screen shows only what was typed.
    mkdir -p "$home/.local/share/fish/vendor_completions.d" "$home/.config/fish" &&
      cp "$completion" "$home/.local/share/fish/vendor_completions.d/kovra.fish" || exit 1
    cat >"$home/.config/fish/config.fish" <<'FISHRC'
function fish_prompt; echo -n '$ '; end
function fish_greeting; end
set -g fish_autosuggestion_enabled 0
FISHRC
    start=(fish -i)
    ;;
  *)
    echo "unknown shell $kind" >&2
    exit 2
    ;;
esac

# The socket's path must stay short, whatever the build directory's is.
sockets=$(mktemp -d "${TMPDIR:-/tmp}/kovra-tmux.XXXXXX") || exit 1
socket=$sockets/s
tmux_() { tmux -S "$socket" "$@"; }
trap 'tmux_ kill-server 2>/dev/null; rm -rf "$sockets"' EXIT
env -i HOME="$home" PATH="$scratch/bin:$PATH" TERM=screen LANG=C.UTF-8 XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
  tmux -S "$socket" -f /dev/null new-session -d -x 200 -y 40 -c "$scratch/tree" "${start[@]}" || exit 1

# Waits up to 10 s for the last line of the screen that holds the text $1; sets line to it.
line=
await() {
  local i screen
  for ((i = 0; i < 100; i++)); do
    screen=$(tmux_ capture-pane -p -J 2>/dev/null) || break
    if [[ $screen == *"$1"* ]]; then
      line=$(grep -F -- "$1" <<<"$screen" | tail -n 1)
      return 0
    fi
    sleep 0.1
  done
  echo "$kind: the screen never showed \"$1\":"$'\n'"$screen"
  exit 1
}
await '$ '

failed=0
n=0
# Types $1, each <Tab> in it as the key; the line must then read $2.
expect() {
  local mark got keys=$1
  n=$((n + 1)) mark="#$n#"
  while [[ $keys == *'<Tab>'* ]]; do
    [ -z "${keys%%'<Tab>'*}" ] || tmux_ send-keys -l -- "${keys%%'<Tab>'*}"
    tmux_ send-keys Tab
    keys=${keys#*'<Tab>'}
  done
  tmux_ send-keys -l -- "$keys$mark"
  await "$mark"
  got=${line%%"$mark"*}
  got=${got#*'$ '}
  if [ "$got" != "$2" ]; then
    echo "$kind: typing \"$1\" gives \"$got\" instead of \"$2\""
    failed=1
  fi
  tmux_ send-keys C-u
}

# No backslash before "=", no blank after it; fish, as for every command, gives the value its own word.
if [ "$kind" = fish ]; then
  expect 'kovra --char<Tab>' 'kovra --charset '
  expect 'kovra --char<Tab>u<Tab>' 'kovra --charset utf-8 '
else
  expect 'kovra --char<Tab>' 'kovra --charset='
  expect 'kovra --char<Tab>u<Tab>' 'kovra --charset=utf-8 '  # the word a Tab made goes on completing
  expect 'kovra --col<Tab><Tab>' 'kovra --color='            # a second Tab lists the values, adds nothing
fi
expect 'kovra --charset=u<Tab>' 'kovra --charset=utf-8 '     # the option kept
expect 'kovra --charset=<Tab>' 'kovra --charset='            # three values to choose from: the word stays
expect 'kovra --color=al<Tab>' 'kovra --color=always '
expect 'kovra --wait=f<Tab>' 'kovra --wait=forever '
expect 'kovra --charset c<Tab>' 'kovra --charset cp866 '     # a value as the next word
expect 'kovra --dos<Tab>' 'kovra --dos-rules '
expect 'kovra -n --dos<Tab>' 'kovra -n --dos-rules '
expect 'kovra al<Tab>' 'kovra alpha/'
expect 'kovra a\ <Tab>' 'kovra a\ b/'                         # a blank in a name, quoted
expect 'kovra arc/<Tab>' 'kovra arc/deep/'                   # directories only: not arc/afile
expect 'kovra ap<Tab>' 'kovra ap'                            # a file is no directory to update
expect 'kovra --show ap<Tab>' 'kovra --show apple.txt '      # a catalog command takes a file
expect 'kovra --charset utf-8 al<Tab>' 'kovra --charset utf-8 alpha/'
expect 'kovra alpha a<Tab>' 'kovra alpha a'                  # nothing after the operand
expect 'kovra alpha --dr<Tab>' 'kovra alpha --dr'
expect 'kovra -- -o<Tab>' 'kovra -- -old/'                   # after "--" a word with a dash is the operand
expect 'kovra -- --dr<Tab>' 'kovra -- --dr'                  # and no option
exit $failed

#!/usr/bin/env bash
# Times kovra -r over a whole tree against the ways of doing it one directory at a time: builds kovra
# (Release) in a scratch build directory, makes a tree of 2,000 directories of 20 files each (40
# directories of 50, all with a catalog), settles it with one run, and then times side by side, in
# one hyperfine session on the same tree:
#   find -execdir   find TREE -name DELKAR.DIR -execdir kovra . \;
#   kovra -r -j1    one directory at a time
#   xargs -P N      the recipe the README used to teach, N processes
#   kovra -r -j N   N directories at once
# with N the processors available (nproc). Every run is one that changes nothing, so each works on
# the same tree. Prints hyperfine's table and the two ratios: find -execdir over kovra -r -j1, and
# the xargs recipe over kovra -r -j N.
#
#   bench/tree.sh        JOBS=N builds on N jobs (default 2); RUNS=N runs of each (default 10);
#                        KOVRA=path times that kovra binary instead of the one built
#
# The tree lives under $TMPDIR (mktemp -d).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
say() { printf '== %s\n' "$*"; }

if ! command -v hyperfine >/dev/null 2>&1; then
  say "installing hyperfine"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq hyperfine >/dev/null
fi
command -v python3 >/dev/null 2>&1 || { echo "bench/tree.sh: python3 is needed for the ratios" >&2; exit 1; }

if [ -z "${KOVRA:-}" ]; then
  say "building kovra (Release)"
  build="$scratch/build"
  if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOVRA_TESTS=OFF &&
         cmake --build "$build" -j"${JOBS:-2}" --target kovra; } >"$scratch/build.log" 2>&1; then
    cat "$scratch/build.log" >&2
    exit 1
  fi
fi
kovra=${KOVRA:-$build/kovra}
n=$(nproc)

say "making a tree of 2,000 directories of 20 files each"
tree="$scratch/tree"
for ((i = 0; i < 40; i++)); do
  for ((j = 0; j < 50; j++)); do
    dir="$tree/D$i/S$j"
    mkdir -p "$dir"
    (cd "$dir" && touch F{0..19}.TXT DELKAR.DIR)
  done
  touch "$tree/D$i/DELKAR.DIR"
done
touch "$tree/DELKAR.DIR"
"$kovra" -r "$tree" >/dev/null || [ $? = 1 ]
"$kovra" -r "$tree" | tail -4

say "timing, $n processes where they run in parallel"
recipe="find '$tree' -name '.?*' -prune -o -type d -print0 |
  xargs -0 -n 1 -P $n sh -c 'if cd -- \"\$1\"; then \"$kovra\" . >/dev/null; echo \"\$? \$1\"; else echo \"cd \$1\"; fi' sh |
  sort >/dev/null"
hyperfine --warmup 1 --runs "${RUNS:-10}" --export-json "$scratch/times.json" \
  -n 'find -execdir' "find '$tree' -name DELKAR.DIR -execdir '$kovra' . \\; >/dev/null" \
  -n 'kovra -r -j1' "'$kovra' -r -j1 '$tree' >/dev/null" \
  -n "xargs -P $n" "$recipe" \
  -n "kovra -r -j$n" "'$kovra' -r -j$n '$tree' >/dev/null"

python3 - "$scratch/times.json" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
names = list(results)
find, serial, xargs, parallel = (results[name] for name in names)
print(f"find -execdir / kovra -r -j1: {find / serial:.1f}x (goal: at least 5x)")
print(f"{names[2]} / {names[3]}: {xargs / parallel:.1f}x (goal: at least 3x)")
PY

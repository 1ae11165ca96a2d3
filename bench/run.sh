#!/usr/bin/env bash
# Measures kovra against the floor: builds kovra (Release) and the benchmarks in a scratch build
# directory, generates the workloads in a scratch folder, times kovra and the floor on a fresh copy
# of each workload (the copy is made outside the timing), and prints one table: median times, the
# median of the per-round ratios with their spread, the full/half scaling of workloads 1 and 3, and
# the peak memory of a run. The two programs take turns, one run each per round, so that a slower
# spell of the machine weighs on both alike.
#
#   bench/run.sh                JOBS=N builds on N jobs (default 2); ROUNDS=N rounds per workload
#                               (default 21 for the short ones, 11 for the others; at least 10);
#                               WORKLOADS="1 3 50u" measures only those;
#                               MICRO=0 leaves out the micro-benchmarks; KOVRA=path measures that
#                               kovra binary instead of the one built (an older one, to compare)
#
# Workloads: 1, 2, 3, 4 as gen_workload describes them, 1h and 3h at half size, 5 (workload 1 after
# a run: nothing changes), 50 (a 50 MB catalog in a 2,000-entry directory, one line in ten naming an
# entry in a case the update changes), 50u (workload 50 after a run: nothing changes), n (a catalog
# of 48 MB in which every one of 500,000 lines is a coloured catalog line naming one of 2,000
# entries, 9 codes and 2 TABs a line) and 200 (as 50, 200 MB; not in the default list,
# WORKLOADS="200" measures it).
#
# Runs on a catalog of 50 MB or more (50, 200, n of nearly as much, and 50u, which writes nothing) are also timed
# against a second reference, a flushed copy of the same catalog (kovra_floor --copy: read, write, fsync, rename in
# 64 KiB blocks),
# the physical limit of any rewrite; it takes its turn in every round with the other two.
#
# The workloads live under $TMPDIR (mktemp -d), so TMPDIR=/dev/shm bench/run.sh measures on a RAM
# disk, where flushes to disk cost nothing and only the work of the program remains.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

say() { printf '== %s\n' "$*"; }

# Tools: hyperfine for the timings, GNU time for the peak memory, python3 for the table.
missing=()
command -v hyperfine >/dev/null 2>&1 || missing+=(hyperfine)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
fi
command -v python3 >/dev/null 2>&1 || { echo "bench/run.sh: python3 is needed for the table" >&2; exit 1; }

say "building kovra (Release) and the benchmarks"
build="$scratch/build"
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKOVRA_BENCH=ON -DKOVRA_TESTS=OFF &&
       cmake --build "$build" -j"${JOBS:-2}" --target kovra gen_workload kovra_floor kovra_microbench; } \
     >"$scratch/build.log" 2>&1; then
  cat "$scratch/build.log" >&2
  exit 1
fi
kovra=${KOVRA:-$build/kovra}
floor="$build/bench/kovra_floor"

if [ "${MICRO:-1}" != 0 ]; then
  say "micro-benchmarks"
  "$build/bench/kovra_microbench" --benchmark_min_time=0.3
fi

say "generating the workloads"
read -r -a workloads <<<"${WORKLOADS:-1 1h 2 3 3h 4 5 50 50u n}"
# Rounds per workload: more for the short ones, whose single runs scatter more.
rounds_for() {
  if [ -n "${ROUNDS:-}" ]; then echo "$ROUNDS"; return; fi
  case $1 in
    1|1h|2|5) echo 21 ;;
    *) echo 11 ;;
  esac
}
[ "${ROUNDS:-10}" -ge 10 ] || { echo "bench/run.sh: ROUNDS must be at least 10" >&2; exit 1; }
# The scaling of workloads 1 and 3 needs their halves.
for w in 1 3; do
  if [[ " ${workloads[*]} " == *" $w "* && " ${workloads[*]} " != *" ${w}h "* ]]; then workloads+=("${w}h"); fi
done
unchanged() { [ "$1" = 5 ] || [ "$1" = 50u ]; }
big_rewrite() { [ "$1" = 50 ] || [ "$1" = 200 ] || [ "$1" = n ] || [ "$1" = 50u ]; }
for w in "${workloads[@]}"; do
  "$build/bench/gen_workload" "$w" "$scratch/wl/$w" "$kovra"
done

live="$scratch/live"
restore() { rm -rf "$live" && cp -a "$scratch/wl/$1" "$live" && sync; }

# One run of each program on a fresh copy before the timings: kovra must do the whole job (exit
# status 1 where the workload changes something, 0 on workload 5, which changes nothing), and both
# must leave the same names in the directory, no temporary copy among them.
check() {
  local w=$1 want=1 floor_args=() status=0
  if unchanged "$w"; then want=0; floor_args=(--unchanged); fi
  restore "$w"
  "$kovra" "$live/work" >"$scratch/out" || status=$?
  if [ "$status" != "$want" ] || grep -q 'Runtime error' "$scratch/out"; then
    echo "bench/run.sh: kovra on workload $w ended with status $status (want $want):" >&2
    cat "$scratch/out" >&2
    exit 1
  fi
  if unchanged "$w" && ! cmp -s "$scratch/wl/$w/work/delkar.dir" "$live/work/delkar.dir"; then
    echo "bench/run.sh: kovra changed delkar.dir on workload $w, which should change nothing" >&2
    exit 1
  fi
  (cd "$live/work" && ls -a) >"$scratch/names.kovra"
  restore "$w"
  "$floor" "${floor_args[@]}" "$live/work"
  (cd "$live/work" && ls -a) >"$scratch/names.floor"
  if ! cmp -s "$scratch/names.kovra" "$scratch/names.floor"; then
    echo "bench/run.sh: kovra and the floor leave different names in workload $w:" >&2
    diff "$scratch/names.kovra" "$scratch/names.floor" >&2 || true
    exit 1
  fi
}

printf '#!/bin/sh\nrm -rf "%s" && cp -a "%s/wl/$1" "%s" && sync\n' "$live" "$scratch" "$live" >"$scratch/restore"
chmod +x "$scratch/restore"

# One timed run of a program ($2: kovra, floor or copy) on a fresh copy of workload $1; appends the
# seconds to $scratch/$2-$1.
time_once() {
  local w=$1 who=$2 command
  if [ "$who" = kovra ]; then
    command="$kovra $live/work"
  elif [ "$who" = copy ]; then
    command="$floor --copy $live/work/delkar.dir"
  elif unchanged "$w"; then
    command="$floor --unchanged $live/work"
  else
    command="$floor $live/work"
  fi
  # kovra ends with status 1 whenever it changed something; check() has seen that it did its job.
  if ! hyperfine -N -i --style none --runs 1 --prepare "$scratch/restore $w" \
       --export-json "$scratch/one.json" "$command" >/dev/null 2>"$scratch/hyperfine.err"; then
    cat "$scratch/hyperfine.err" >&2
    exit 1
  fi
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["times"][0])' \
    "$scratch/one.json" >>"$scratch/$who-$w"
}

for w in "${workloads[@]}"; do
  say "workload $w"
  check "$w"
  # A warm-up round, not counted. The chain of workload 4 flushes 4000 files and the directory 4000
  # times, seconds per run on a real disk: it gets none.
  if [ "$w" != 4 ]; then
    time_once "$w" kovra
    time_once "$w" floor
  fi
  : >"$scratch/kovra-$w"
  : >"$scratch/floor-$w"
  : >"$scratch/copy-$w"
  rounds=$(rounds_for "$w")
  for ((r = 0; r < rounds; r++)); do
    if big_rewrite "$w"; then time_once "$w" copy; fi
    # Each goes first in every other round.
    if ((r % 2 == 0)); then
      time_once "$w" kovra
      time_once "$w" floor
    else
      time_once "$w" floor
      time_once "$w" kovra
    fi
  done
  restore "$w"
  /usr/bin/time -v "$kovra" "$live/work" >/dev/null 2>"$scratch/mem-$w.txt" || true
done

say "results ($(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system under $scratch)"
python3 - "$scratch" "$(nproc)" "${workloads[@]}" <<'EOF'
import re, statistics, sys

scratch, cores, workloads = sys.argv[1], sys.argv[2], sys.argv[3:]
# A run that changes nothing need not copy its catalog at all: it is to end below the floor's copy.
ratio_target = {w: 1.1 for w in workloads}
ratio_target.update({"5": 1.0, "50u": 1.0})
scaling_target, memory_target_mb = 2.1, 51
# Against the flushed copy: the code-dense rewrites within 1.6 times, a catalog already in its
# written form within 1.25.
copy_target = {"50": 1.6, "200": 1.6, "n": 1.6, "50u": 1.25}

def times(who, w):
    with open(f"{scratch}/{who}-{w}") as f:
        return [float(line) for line in f if line.strip()]

kovra_t, floor_t, ratios, peak, copy_ratios = {}, {}, {}, {}, {}
for w in workloads:
    k, f, c = times("kovra", w), times("floor", w), times("copy", w)
    if c:
        copy_ratios[w] = [a / b for a, b in zip(k, c)]
    kovra_t[w], floor_t[w] = statistics.median(k), statistics.median(f)
    ratios[w] = [a / b for a, b in zip(k, f)]
    with open(f"{scratch}/mem-{w}.txt") as m:
        peak[w] = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", m.read()).group(1)) / 1024

missed = []
def verdict(value, target, what):
    if value <= target:
        return "ok"
    missed.append(what)
    return "MISSED"

rows = [("workload", "rounds", "kovra", "floor", "ratio (min-max)", "copy ratio (min-max)", "scaling", "peak memory",
         "targets")]
for w in workloads:
    r = ratios[w]
    ratio = statistics.median(r)
    notes = [f"ratio <= {ratio_target[w]}: " + verdict(ratio, ratio_target[w], f"ratio of workload {w}")]
    copy = "-"
    if w in copy_ratios:
        c = copy_ratios[w]
        copy = f"{statistics.median(c):.2f} ({min(c):.2f}-{max(c):.2f})"
        notes.append(f"copy ratio <= {copy_target[w]}: " + verdict(statistics.median(c), copy_target[w],
                                                                 f"copy ratio of workload {w}"))
    scaling = "-"
    if w in ("1", "3") and w + "h" in kovra_t:
        s = kovra_t[w] / kovra_t[w + "h"]
        scaling = f"{s:.2f} (floor {floor_t[w] / floor_t[w + 'h']:.2f})"
        notes.append(f"scaling <= {scaling_target}: " + verdict(s, scaling_target, f"scaling of workload {w}"))
    if w == "4":
        notes.append(f"memory <= {memory_target_mb} MB: " + verdict(peak[w], memory_target_mb, "peak memory of workload 4"))
    rows.append((w, str(len(r)), f"{kovra_t[w] * 1000:.1f} ms", f"{floor_t[w] * 1000:.1f} ms",
                 f"{ratio:.2f} ({min(r):.2f}-{max(r):.2f})", copy, scaling, f"{peak[w]:.1f} MB", "; ".join(notes)))

print(f"{cores} cores; rounds of one run each of kovra and the floor, interleaved; ratio: median of the"
      " per-round ratios kovra / floor, with their least and greatest; copy ratio: the same against a flushed"
      " copy of the catalog in 64 KiB blocks")
widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for n, r in enumerate(rows):
    print("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
    if n == 0:
        print("  ".join("-" * w for w in widths))
print()
print("every target met" if not missed else "targets missed: " + ", ".join(missed))
EOF

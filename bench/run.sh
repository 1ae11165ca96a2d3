#!/usr/bin/env bash
# Measures kovra against the floor: builds kovra (Release) and the benchmarks in a scratch build
# directory, generates the workloads in a scratch folder, times kovra and the floor on a fresh copy
# of each workload (the copy is made outside the timing), and prints one table: medians, their
# ratio, the full/half scaling of workloads 1 and 3, and the peak memory of a run.
#
#   bench/run.sh                (JOBS=N bench/run.sh builds on N jobs; the default is 2)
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
kovra="$build/kovra"
floor="$build/bench/kovra_floor"

say "micro-benchmarks"
"$build/bench/kovra_microbench" --benchmark_min_time=0.3

say "generating the workloads"
workloads=(1 1h 2 3 3h 4 5)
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
  [ "$w" = 5 ] && want=0 && floor_args=(--unchanged)
  restore "$w"
  "$kovra" "$live/work" >"$scratch/out" || status=$?
  if [ "$status" != "$want" ] || grep -q 'Runtime error' "$scratch/out"; then
    echo "bench/run.sh: kovra on workload $w ended with status $status (want $want):" >&2
    cat "$scratch/out" >&2
    exit 1
  fi
  if [ "$w" = 5 ] && ! cmp -s "$scratch/wl/5/work/delkar.dir" "$live/work/delkar.dir"; then
    echo "bench/run.sh: kovra changed delkar.dir on workload 5, which should change nothing" >&2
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

# Runs per program: many for the short workloads, fewer for the long ones. The chain of workload 4
# flushes 4000 files and the directory 4000 times, seconds per run on a real disk: no warm-up there.
runs_for() {
  case $1 in
    3|3h) echo 10 ;;
    4) echo 3 ;;
    *) echo 20 ;;
  esac
}
warmup_for() { if [ "$1" = 4 ]; then echo 0; else echo 1; fi; }

printf '#!/bin/sh\nrm -rf "%s" && cp -a "%s/wl/$1" "%s" && sync\n' "$live" "$scratch" "$live" >"$scratch/restore"
chmod +x "$scratch/restore"

for w in "${workloads[@]}"; do
  say "workload $w"
  check "$w"
  floor_command="$floor $live/work"
  [ "$w" = 5 ] && floor_command="$floor --unchanged $live/work"
  # kovra ends with status 1 whenever it changed something; check() has seen that it did its job.
  hyperfine -N -i --style basic --warmup "$(warmup_for "$w")" --runs "$(runs_for "$w")" \
    --prepare "$scratch/restore $w" \
    --export-json "$scratch/time-$w.json" \
    -n kovra "$kovra $live/work" \
    -n floor "$floor_command"
  restore "$w"
  /usr/bin/time -v "$kovra" "$live/work" >/dev/null 2>"$scratch/mem-$w.txt" || true
done

say "results ($(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system under $scratch)"
python3 - "$scratch" "${workloads[@]}" <<'EOF'
import json, re, sys

scratch, workloads = sys.argv[1], sys.argv[2:]
ratio_target = {"1": 1.5, "3": 1.5, "5": 1.5, "2": 2.0, "4": 2.0}
scaling_target, memory_target_mb = 2.2, 64

median, peak = {}, {}
for w in workloads:
    with open(f"{scratch}/time-{w}.json") as f:
        results = {r["command"]: r["median"] for r in json.load(f)["results"]}
    median[w] = (results["kovra"], results["floor"])
    with open(f"{scratch}/mem-{w}.txt") as f:
        peak[w] = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read()).group(1)) / 1024

missed = []
def verdict(value, target, what):
    if value <= target:
        return "ok"
    missed.append(what)
    return "MISSED"

rows = [("workload", "kovra", "floor", "ratio", "scaling", "peak memory", "targets")]
for w in workloads:
    kovra, floor = median[w]
    ratio = kovra / floor
    notes = []
    if w in ratio_target:
        notes.append(f"ratio <= {ratio_target[w]}: " + verdict(ratio, ratio_target[w], f"ratio of workload {w}"))
    scaling = "-"
    if w in ("1", "3"):
        s = kovra / median[w + "h"][0]
        scaling = f"{s:.2f} (floor {floor / median[w + 'h'][1]:.2f})"
        notes.append(f"scaling <= {scaling_target}: " + verdict(s, scaling_target, f"scaling of workload {w}"))
    if w == "4":
        notes.append(f"memory <= {memory_target_mb} MB: " + verdict(peak[w], memory_target_mb, "peak memory of workload 4"))
    rows.append((w, f"{kovra * 1000:.1f} ms", f"{floor * 1000:.1f} ms", f"{ratio:.2f}", scaling,
                 f"{peak[w]:.1f} MB", "; ".join(notes)))

widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
for n, r in enumerate(rows):
    print("  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip())
    if n == 0:
        print("  ".join("-" * w for w in widths))
print()
print("every target met" if not missed else "targets missed: " + ", ".join(missed))
EOF

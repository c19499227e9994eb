#!/usr/bin/env bash
# Compares the voice loop's cost of two builds: bench_RenderBench of a base commit and of the
# working tree (or of a second commit), run alternately on one pinned core, printing each
# run's CPU and wall nanoseconds per voice per stereo frame and the ratio of the medians.
#
#   tools/bench-compare.sh [base-commit [other-commit]]
#
# Defaults: base `main`, other the working tree. Both builds use the working tree's benchmark
# harness (bench/RenderBench.cpp, its CMake file and tests/support/GeneratedPiece.h), so only
# the engines differ. Environment: RUNS (alternations, default 5), REPS (repetitions per
# measurement, the fastest kept; default 3), CORE (default the last one), JOBS (build jobs,
# default 3), FILTER (benchmark rows, default the streamed quality-2 piece in 256-frame
# blocks).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
base=${1:-main}
other=${2:-}
runs=${RUNS:-5}
reps=${REPS:-3}
core=${CORE:-$(($(nproc) - 1))}
jobs=${JOBS:-3}
filter=${FILTER:-'BM_RenderPiece/block:256/streamed:1/quality:2'}
work=$root/build/compare
mkdir -p "$work"
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(dirname "$root")}

harness=(bench/RenderBench.cpp bench/CMakeLists.txt tests/support/GeneratedPiece.h)

# Checks out `commit` into build/compare/<name>-src with the working tree's harness.
checkout() { # name commit
  local source=$work/$1-src
  if [[ -d "$source" ]]; then
    git -C "$source" checkout -q --force --detach "$2"
  else
    git -C "$root" worktree add -q --force --detach "$source" "$2"
  fi
  for file in "${harness[@]}"; do
    mkdir -p "$(dirname "$source/$file")"
    cp "$root/$file" "$source/$file"
  done
  echo "$source"
}

build() { # name source -> prints the benchmark's path
  local tree=$work/$1-build
  cmake -S "$2" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORBELLINE_TESTS=OFF \
    -DORBELLINE_TOOLS=OFF -DORBELLINE_PLUGIN=OFF >/dev/null
  cmake --build "$tree" -j "$jobs" --target bench_RenderBench >&2
  echo "$tree/bench/bench_RenderBench"
}

baseBench=$(build base "$(checkout base "$base")")
if [[ -n "$other" ]]; then
  otherBench=$(build other "$(checkout other "$other")")
  otherName=$other
else
  otherBench=$(build work "$root")
  otherName="working tree"
fi

# Each measurement is the fastest of REPS repetitions: other work on the machine only ever
# adds time, so the fastest is the least disturbed.
measure() { # benchmark -> "cpu wall" of the first matching row
  taskset -c "$core" "$1" --benchmark_filter="$filter" --benchmark_format=json \
    --benchmark_repetitions="$reps" 2>/dev/null |
    python3 -c 'import json,sys
rows=[r for r in json.load(sys.stdin)["benchmarks"] if r.get("run_type")=="iteration"]
print(min(r["ns/vf cpu"] for r in rows), min(r["ns/vf wall"] for r in rows))'
}

baseCpu=() otherCpu=() baseWall=() otherWall=()
for ((run = 1; run <= runs; ++run)); do
  read -r cpu wall < <(measure "$baseBench")
  baseCpu+=("$cpu") baseWall+=("$wall")
  read -r cpu wall < <(measure "$otherBench")
  otherCpu+=("$cpu") otherWall+=("$wall")
  printf 'run %d: base cpu %.2f wall %.2f | other cpu %.2f wall %.2f ns/vf\n' "$run" "${baseCpu[-1]}" \
    "${baseWall[-1]}" "${otherCpu[-1]}" "${otherWall[-1]}"
done

python3 - "$base" "$otherName" "${#baseCpu[@]}" "${baseCpu[@]}" "${baseWall[@]}" "${otherCpu[@]}" \
  "${otherWall[@]}" <<'PY'
import statistics, sys
base, other, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
v = [float(x) for x in sys.argv[4:]]
bc, bw, oc, ow = v[0:n], v[n:2*n], v[2*n:3*n], v[3*n:4*n]
m = statistics.median
print(f"{base}: cpu {m(bc):.2f} wall {m(bw):.2f} ns per voice-frame (median of {n})")
print(f"{other}: cpu {m(oc):.2f} wall {m(ow):.2f} ns per voice-frame (median of {n})")
print(f"ratio (other / base) of the medians: cpu {m(oc) / m(bc):.3f}, wall {m(ow) / m(bw):.3f}")
# On a loaded machine the fastest run of each is the least disturbed.
print(f"ratio (other / base) of the fastest runs: cpu {min(oc) / min(bc):.3f}, wall {min(ow) / min(bw):.3f}")
PY

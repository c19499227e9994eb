#!/usr/bin/env bash
# A fuzzing campaign: builds the clang fuzz tree (and the seeds) when needed, runs each target
# on every core for M minutes (or until it has made R runs), merges what it learned into the
# kept corpus tests/fuzz/corpus/<target>/, and prints per target: runs, runs per second,
# coverage, corpus size and findings.
#
#   tools/fuzz-campaign.sh [TARGET...] [--minutes M] [--jobs N] [--runs R]
#
# TARGET: fuzz_instrument_file etc. (all targets when none is named); M: 10 by default; N:
# parallel fuzzing processes, every core by default. A finding (crash, hang or memory
# exhaustion) leaves its input and the fuzzer's log with the stack under
# build/fuzz/campaign/<target>/findings/ and makes the script exit non-zero. Once mended,
# its input goes to tests/fuzz/regressions/<target>/, which every run starts from.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORBELLINE_BUILD_ROOT:-$root/build}
minutes=10
jobs=$(nproc)
runs=0
targets=()

usage() {
  sed -n '2,12p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
  exit 2
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --minutes) minutes=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $1" >&2; usage ;;
    *) targets+=("$1"); shift ;;
  esac
done
[[ $minutes =~ ^[0-9]+$ && $minutes -gt 0 && $jobs =~ ^[0-9]+$ && $jobs -gt 0 && $runs =~ ^[0-9]+$ ]] || usage

# The kept corpora stay small and hold nothing of the machine they were made on.
readonly max_corpus_bytes=$((2 * 1024 * 1024))
readonly machine_paths='/work|/tmp|/root|/home'

echo "=== Building the fuzz tree and the seed writer"
cmake -S "$root" -B "$build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DORBELLINE_FUZZ=ON -DORBELLINE_WERROR=ON \
  -DORBELLINE_TESTS=OFF -DORBELLINE_BENCH=OFF -DORBELLINE_TOOLS=OFF >/dev/null
cmake --build "$build/fuzz" -j "$(nproc)"
if [[ ! -f "$build/release/build.ninja" ]]; then
  cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build/release" -j "$(nproc)" --target make_fuzz_corpus
seeds=$build/fuzz/campaign/seeds
rm -rf "$seeds"
"$build/release/tests/make_fuzz_corpus" "$seeds" >/dev/null

if [[ ${#targets[@]} -eq 0 ]]; then
  for fuzzer in "$build"/fuzz/tests/fuzz/fuzz_*; do
    [[ -x "$fuzzer" ]] && targets+=("$(basename "$fuzzer")")
  done
fi
for target in "${targets[@]}"; do
  [[ -x "$build/fuzz/tests/fuzz/$target" ]] || { echo "no fuzz target $target" >&2; exit 2; }
done

# The last status line of a fork-mode log: "#runs: cov: C ft: F corp: N exec/s E
# oom/timeout/crash: O/T/C time: Ss ...".
status_field() { # log, field name
  grep -E '^#[0-9]+: cov:' "$1" | tail -n 1 | sed -E "s/.* $2:? ([^ ]+).*/\1/"
}
status_runs() {
  grep -E '^#[0-9]+: cov:' "$1" | tail -n 1 | sed -E 's/^#([0-9]+):.*/\1/'
}

summary=()
findings_total=0
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/tests/fuzz/$target
  kept=$root/tests/fuzz/corpus/$target
  work=$build/fuzz/campaign/$target
  echo
  echo "=== $target: $jobs processes, $minutes min$([[ $runs -gt 0 ]] && echo " or $runs runs")"
  rm -rf "$work/corpus" "$work/merged" "$work/artifacts"
  mkdir -p "$work/corpus" "$work/merged" "$work/artifacts" "$work/findings" "$kept"
  cp -r "$kept/." "$work/corpus/"
  [[ -d "$seeds/$target" ]] && cp -r "$seeds/$target/." "$work/corpus/"
  # Inputs of mended findings: a campaign starts by checking that they stay mended.
  [[ -d "$root/tests/fuzz/regressions/$target" ]] && cp -r "$root/tests/fuzz/regressions/$target/." "$work/corpus/"
  log=$work/campaign.log

  # Its own process group, so that a run limit can stop the fuzzer and its workers at once.
  started=$SECONDS
  setsid "$fuzzer" -fork="$jobs" -max_total_time=$((minutes * 60)) -timeout=25 -rss_limit_mb=2048 \
    -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$log" 2>&1 &
  pid=$!
  stopped=0
  while kill -0 "$pid" 2>/dev/null; do
    sleep 5
    if [[ $runs -gt 0 ]]; then
      made=$(status_runs "$log" || true)
      if [[ -n "$made" && $made -ge $runs ]]; then
        stopped=1
        kill -INT -- "-$pid" 2>/dev/null || true
      fi
    fi
  done
  status=0
  wait "$pid" || status=$?
  seconds=$((SECONDS - started))

  crashes=$(find "$work/artifacts" -type f | wc -l)
  if [[ $crashes -gt 0 || ($status -ne 0 && $stopped -eq 0) ]]; then
    stamp=$(date -u +%Y%m%dT%H%M%SZ)
    mkdir -p "$work/findings/$stamp"
    cp "$log" "$work/findings/$stamp/log.txt"
    find "$work/artifacts" -type f -exec cp {} "$work/findings/$stamp/" \;
    echo "FINDING in $target (exit $status): input and stack in $work/findings/$stamp/"
    findings=$((crashes > 0 ? crashes : 1))
  else
    findings=0
  fi
  findings_total=$((findings_total + findings))

  # What the campaign learned, minimised together with the kept corpus and the seeds.
  removed=0
  if ! "$fuzzer" -merge=1 -timeout=25 -rss_limit_mb=2048 "$work/merged" "$work/corpus" >"$work/merge.log" 2>&1; then
    echo "the merge failed (see $work/merge.log): the kept corpus stays as it was"
    findings=$((findings > 0 ? findings : 1))
    findings_total=$((findings_total + 1))
    rm -rf "$work/merged"
    mkdir -p "$work/merged"
    cp -r "$kept/." "$work/merged/"
  fi
  # Sample paths that climb out of a harness's scratch folder list the temporary folder, so
  # inputs also learn the names found there: those go as well.
  temp_names=$work/temp-names
  find "${TMPDIR:-/tmp}" -mindepth 1 -maxdepth 1 -printf '%f\n' | awk 'length($0) >= 5' >"$temp_names"
  while IFS= read -r -d '' file; do
    rm -f "$file"
    removed=$((removed + 1))
  done < <({ grep -lZaE "$machine_paths" -r "$work/merged" || true
             if [[ -s "$temp_names" ]]; then grep -lZaF -f "$temp_names" -r "$work/merged" || true; fi
           } | sort -zu)
  # Largest inputs go first when the corpus outgrows its room.
  while [[ $(du -sb "$work/merged" | cut -f1) -gt $max_corpus_bytes ]]; do
    largest=$(find "$work/merged" -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
    rm -f "$largest"
    removed=$((removed + 1))
  done
  rm -rf "$kept"
  mkdir -p "$kept"
  cp -r "$work/merged/." "$kept/"
  inited=$("$fuzzer" -runs=0 -rss_limit_mb=2048 "$kept" 2>&1 | grep -E 'INITED|DONE' | tail -n 1 || true)

  made=$(status_runs "$log" || echo 0)
  made=${made:-0}
  line=$(printf '%-22s runs %10s  %6s s  %7s runs/s  cov %5s ft %6s  (kept corpus: cov %s ft %s)  corpus %4s files %8s bytes%s  findings %s' \
    "$target" "$made" "$seconds" $((made / (seconds > 0 ? seconds : 1))) \
    "$(status_field "$log" cov)" "$(status_field "$log" ft)" \
    "$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$inited")" "$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$inited")" \
    "$(find "$kept" -type f | wc -l)" "$(du -sb "$kept" | cut -f1)" \
    "$([[ $removed -gt 0 ]] && echo " ($removed dropped: machine names or size)")" "$findings")
  echo "$line"
  summary+=("$line")
done

echo
echo "=== Campaign summary"
printf '%s\n' "${summary[@]}"
if [[ $findings_total -gt 0 ]]; then
  echo "$findings_total finding(s): see build/fuzz/campaign/<target>/findings/"
  exit 1
fi

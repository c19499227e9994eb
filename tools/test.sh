#!/usr/bin/env bash
# Builds and runs every test: Release, AddressSanitizer + UndefinedBehaviorSanitizer,
# ThreadSanitizer (threaded tests), the clang fuzz tree, then each benchmark once.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORBELLINE_BUILD_ROOT:-$root/build}
jobs=$(nproc)
started=$SECONDS

# Editor tests show windows: each ctest phase runs under one X server of its own, with an
# XSETTINGS manager beside it (tools/with-xsettings.sh says why).
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24" bash "$root/tools/with-xsettings.sh")

# Runs what a phase runs in a session of its own; a process left behind fails the run.
guarded() { # phase name, command...
  bash "$root/tools/phase-guard.sh" "$@"
}

phase() {
  printf '\n=== %s (%ds elapsed)\n' "$1" $((SECONDS - started))
}

configure_and_build() { # tree, target or "", cmake options...
  local tree=$1 target=$2
  shift 2
  cmake -S "$root" -B "$build/$tree" -G Ninja "$@" >/dev/null
  if [[ -n "$target" ]]; then
    cmake --build "$build/$tree" -j "$jobs" --target $target
  else
    cmake --build "$build/$tree" -j "$jobs"
  fi
}

phase "Packages"
if [[ $(id -u) -eq 0 ]]; then
  bash "$root/tools/setup-debian.sh"
else
  echo "not root: skipping package installation"
fi

phase "Release build"
configure_and_build release "" -DCMAKE_BUILD_TYPE=Release
phase "Release tests"
guarded "Release tests" "${xvfb[@]}" ctest --test-dir "$build/release" -j "$jobs" --output-on-failure

# Sanitizer trees: light optimisation and line tables only, which keeps their builds short
# while reports still name files and lines.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG")

phase "AddressSanitizer + UndefinedBehaviorSanitizer build"
configure_and_build asan "" "${sanitizer_flags[@]}" -DORBELLINE_SANITIZE=address \
  -DORBELLINE_BENCH=OFF -DORBELLINE_TOOLS=OFF
phase "AddressSanitizer + UndefinedBehaviorSanitizer tests"
guarded "AddressSanitizer + UndefinedBehaviorSanitizer tests" \
  env ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${xvfb[@]}" ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure

phase "ThreadSanitizer build"
configure_and_build tsan "threaded_tests processor_threaded_tests editor_threaded_tests" "${sanitizer_flags[@]}" \
  -DORBELLINE_SANITIZE=thread -DORBELLINE_BENCH=OFF -DORBELLINE_TOOLS=OFF
phase "ThreadSanitizer tests"
# Newer kernels randomise mappings beyond what this TSan accepts; run without ASLR then.
norandom=()
if "$build/tsan/tests/threaded_tests" --gtest_list_tests 2>&1 | grep -q "unexpected memory mapping"; then
  norandom=(setarch "$(uname -m)" -R)
fi
guarded "ThreadSanitizer tests" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  "${xvfb[@]}" "${norandom[@]}" ctest --test-dir "$build/tsan" -L threaded -j "$jobs" --output-on-failure

phase "clang fuzz tree"
configure_and_build fuzz "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DORBELLINE_FUZZ=ON -DORBELLINE_WERROR=ON \
  -DORBELLINE_TESTS=OFF -DORBELLINE_BENCH=OFF -DORBELLINE_TOOLS=OFF
guarded "fuzz seeds" "$build/release/tests/make_fuzz_corpus" "$build/fuzz/corpus"
for fuzzer in "$build"/fuzz/tests/fuzz/fuzz_*; do
  [[ -x "$fuzzer" ]] || continue
  name=$(basename "$fuzzer")
  corpus="$build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  # The kept corpus (tools/fuzz-campaign.sh) and the inputs of mended findings join the seeds
  # in the build tree, which is the only folder these runs write to.
  for kept in "$root/tests/fuzz/corpus/$name" "$root/tests/fuzz/regressions/$name"; do
    if [[ -d "$kept" ]]; then
      cp -r "$kept/." "$corpus/"
    fi
  done
  guarded "$name" "$fuzzer" -runs=20000 -max_total_time=60 -rss_limit_mb=2048 "$corpus"
done

phase "Benchmarks (one short pass each)"
for benchmark in "$build"/release/bench/bench_*; do
  [[ -x "$benchmark" ]] || continue
  echo "--- $(basename "$benchmark")"
  guarded "$(basename "$benchmark")" "$benchmark" --benchmark_min_time=0.01
done

phase "All passed"

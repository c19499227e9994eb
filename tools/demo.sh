#!/usr/bin/env bash
# Installs what is needed, builds in Release and runs the demo.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORBELLINE_BUILD_ROOT:-$root/build}

if [[ $(id -u) -eq 0 ]]; then
  bash "$root/tools/setup-debian.sh"
fi
cmake -S "$root" -B "$build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/release" -j "$(nproc)" --target engine_demo
"$build/release/tools/engine-demo/engine_demo"

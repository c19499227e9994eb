#!/usr/bin/env bash
# Installs what is needed, builds in Release, installs the plug-in and its demo instrument
# into ~/.vst3 and renders the demo piece through the installed plug-in.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORBELLINE_BUILD_ROOT:-$root/build}/release

if [[ $(id -u) -eq 0 ]]; then
  bash "$root/tools/setup-debian.sh"
else
  echo "not root: skipping package installation"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target TarnixOrbelline_VST3 orbelline_demo orbelline-host

bundle=$(sed -n 's/^ORBELLINE_BUNDLE:INTERNAL=//p' "$build/CMakeCache.txt")
demo=$(sed -n 's/^ORBELLINE_DEMO_FOLDER:INTERNAL=//p' "$build/CMakeCache.txt")
vst3=$HOME/.vst3
installed="$vst3/Tarnix Orbelline.instruments"

# The bundle is replaced whole; the demo joins whatever instruments are already there.
mkdir -p "$vst3" "$installed"
rm -rf "$vst3/Tarnix Orbelline.vst3"
cp -R "$bundle" "$vst3/"
cp -R "$demo/." "$installed/"
echo "installed $vst3/Tarnix Orbelline.vst3 and $installed"

"$build/tools/host/orbelline-host" --instrument "Orbelline Demo" \
  "$installed/demo.mid" "$build/Orbelline Demo.wav"

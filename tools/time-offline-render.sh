#!/usr/bin/env bash
# Times offline renders of a streamed piece (render_fixture piece: eight looped 16-bit stereo
# zones, 516 notes, 48 kHz, blocks of 256): wall time against the process's CPU time (user +
# system), through orbelline-render and through the plug-in with orbelline-host. Runs the
# given release trees in turn, RUNS times each, and prints every run and the medians.
#   tools/time-offline-render.sh TREE [TREE ...]     (RUNS=5 by default)
# A tree needs tools/render/{render_fixture,orbelline-render}, tools/host/orbelline-host and
# the bundle under processor/TarnixOrbelline_artefacts/Release/VST3.
set -euo pipefail

runs=${RUNS:-5}
[[ $# -ge 1 ]] || { echo "usage: $0 TREE [TREE ...]" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$1/tools/render/render_fixture" piece "$work"
bundle_of() { echo "$1/processor/TarnixOrbelline_artefacts/Release/VST3/Tarnix Orbelline.vst3"; }

# The plug-in finds its instruments in the folder beside its bundle: one copy per tree.
for i in $(seq 1 $#); do
  tree=${!i}
  mkdir -p "$work/host$i/Tarnix Orbelline.instruments"
  cp "$work/piece.hlx" "$work/host$i/Tarnix Orbelline.instruments/"
  cp -a "$(bundle_of "$tree")" "$work/host$i/"
done

timed() { # label, command...
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1
  read -r wall user sys <"$work/time"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" \
    'BEGIN { printf "%-40s wall %6.2f s  cpu %6.2f s  wall/cpu %.2f\n", l, w, u + s, w / (u + s) }' |
    tee -a "$work/results"
}

for run in $(seq 1 "$runs"); do
  for i in $(seq 1 $#); do
    tree=${!i}
    timed "render $i ($tree)" "$tree/tools/render/orbelline-render" "$work/piece.hlx" "$work/piece.mid" \
      "$work/render$i.wav" --rate 48000 --block 256
    timed "host $i ($tree)" "$tree/tools/host/orbelline-host" --bundle "$work/host$i/Tarnix Orbelline.vst3" \
      --rate 48000 --block 256 "$work/piece.mid" "$work/host$i.wav"
  done
done

median() { # the middle of numbers, one a line
  sort -n | awk '{ v[NR] = $1 } END { print v[int ((NR + 1) / 2)] }'
}

echo "medians over $runs runs:"
for i in $(seq 1 $#); do
  for kind in render host; do
    lines=$(grep "^$kind $i " "$work/results")
    wall=$(awk '{ print $(NF-6) }' <<<"$lines" | median)
    cpu=$(awk '{ print $(NF-3) }' <<<"$lines" | median)
    ratio=$(awk '{ print $NF }' <<<"$lines" | median)
    printf "%-40s wall %6.2f s  cpu %6.2f s  wall/cpu %.2f\n" "$kind $i (${!i})" "$wall" "$cpu" "$ratio"
  done
done
for i in $(seq 2 $#); do
  cmp -s "$work/render1.wav" "$work/render$i.wav" && echo "render 1 and $i: identical" || echo "render 1 and $i: DIFFER"
  cmp -s "$work/host1.wav" "$work/host$i.wav" && echo "host 1 and $i: identical" || echo "host 1 and $i: DIFFER"
done

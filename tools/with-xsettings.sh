#!/usr/bin/env bash
# Runs a command on the current X display with an XSETTINGS manager (xsettingsd) beside it.
# usage: with-xsettings.sh COMMAND [ARG...]
#
# Without one, as under a bare Xvfb, JUCE forks /usr/bin/gsettings to ask for the theme from
# every process that opens a window; in a sanitizer build that fork can leave a child stuck on
# the allocator's lock forever. With the theme served over X, JUCE starts no child at all.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v xsettingsd >/dev/null; then
  echo "with-xsettings: xsettingsd is not installed (tools/setup-debian.sh installs it)" >&2
  exit 2
fi

log=$(mktemp)
xsettingsd -c "$here/xsettingsd.conf" 2>"$log" &
manager=$!

# The command must not start before the selection is owned: JUCE looks for it only once.
ready=0
for _ in $(seq 200); do
  if grep -q "Took ownership of selection" "$log"; then
    ready=1
    break
  fi
  kill -0 "$manager" 2>/dev/null || break
  sleep 0.05
done
if ((!ready)); then
  echo "with-xsettings: xsettingsd did not take the XSETTINGS selection on $DISPLAY:" >&2
  cat "$log" >&2
  kill "$manager" 2>/dev/null
  wait "$manager" 2>/dev/null
  rm -f "$log"
  exit 2
fi

"$@"
status=$?

kill "$manager" 2>/dev/null
wait "$manager" 2>/dev/null
rm -f "$log"
exit "$status"

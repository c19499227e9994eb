#!/usr/bin/env bash
# Runs one phase of the test run in a session of its own, and fails it if it leaves any
# process behind.
# usage: phase-guard.sh NAME COMMAND [ARG...]
#
# Every process of the phase carries ORBELLINE_PHASE=<token> in its environment, so one that
# left the session (xvfb-run's server, a test's own process group or session) is found too.
# A leftover is reported with its command line, the test that started it (test executables
# put their test's name in ORBELLINE_TEST_NAME) and, where gdb is present, a short stack; then
# it is killed and the phase fails.
set -uo pipefail

if (($# < 2)); then
  echo "usage: phase-guard.sh NAME COMMAND [ARG...]" >&2
  exit 2
fi
name=$1
shift
token="$name:$$:$RANDOM$RANDOM"
grace_seconds=${ORBELLINE_PHASE_GRACE:-10}

ORBELLINE_PHASE=$token setsid --wait "$@" &
leader=$!
# An interrupted run takes its phase with it (the session has no terminal to pass it on).
trap 'kill -INT -- -"$leader" 2>/dev/null' INT
trap 'kill -TERM -- -"$leader" 2>/dev/null' TERM
while :; do
  wait "$leader"
  status=$?
  kill -0 "$leader" 2>/dev/null || break # a trapped signal ended the wait, not the phase
done
trap - INT TERM

# Pids of the phase's processes that are still alive: in its session, or carrying its token.
# Shell builtins only: this walks every process of the machine, several times a second.
remaining() {
  local entry pid line variables
  for entry in /proc/[0-9]*; do
    pid=${entry#/proc/}
    [[ $pid == "$$" || $pid == "$BASHPID" ]] && continue
    line=
    read -r line 2>/dev/null <"$entry/stat" || continue
    stat_fields "$line"
    [[ ${fields[0]:-} == Z ]] && continue # ended, waiting to be reaped
    if [[ ${fields[3]:-} == "$leader" ]]; then
      echo "$pid"
      continue
    fi
    variables=()
    mapfile -d "" variables 2>/dev/null <"$entry/environ" || continue
    for line in "${variables[@]}"; do
      if [[ $line == "ORBELLINE_PHASE=$token" ]]; then
        echo "$pid"
        break
      fi
    done
  done
}

# fields[0..]: the fields of a /proc/PID/stat line after "pid (comm)": state, parent, group, session...
stat_fields() {
  read -r -a fields <<<"${1##*) }"
}

environment_value() { # pid, variable
  local variables line
  variables=()
  mapfile -d "" variables 2>/dev/null <"/proc/$1/environ"
  for line in "${variables[@]}"; do
    if [[ $line == "$2="* ]]; then
      echo "${line#*=}"
      return
    fi
  done
}

# Servers and helpers stopped as the phase ended may take a moment to go.
left=()
deadline=$((SECONDS + grace_seconds))
while :; do
  mapfile -t left < <(remaining)
  ((${#left[@]} == 0 || SECONDS >= deadline)) && break
  sleep 0.2
done

if ((${#left[@]} == 0)); then
  exit "$status"
fi

echo >&2
echo "phase-guard: phase \"$name\" left ${#left[@]} process(es) behind:" >&2
tests=()
for pid in "${left[@]}"; do
  [[ -d /proc/$pid ]] || continue
  arguments=()
  mapfile -d "" arguments 2>/dev/null <"/proc/$pid/cmdline"
  command_line="${arguments[*]}"
  # A child forked without exec keeps its test's command line; /proc shows the environment
  # it was exec'd with, which lacks the name its test set after starting.
  test_name=
  for argument in "${arguments[@]}"; do
    [[ $argument == --gtest_filter=* ]] && test_name=${argument#--gtest_filter=}
  done
  [[ -n $test_name ]] || test_name=$(environment_value "$pid" ORBELLINE_TEST_NAME)
  line=
  read -r line 2>/dev/null <"/proc/$pid/stat"
  stat_fields "$line"
  parent=${fields[1]:-?}
  echo "--- pid $pid (parent $parent), started by test: ${test_name:-unknown}" >&2
  echo "    $command_line" >&2
  [[ -n $test_name ]] && tests+=("$test_name")
  if command -v gdb >/dev/null; then
    timeout 30 gdb -p "$pid" -batch -nx -ex "thread apply all bt 12" 2>/dev/null |
      grep -E '^(Thread|#)' | head -40 | sed 's/^/    /' >&2
  fi
done
for pid in "${left[@]}"; do
  kill -KILL "$pid" 2>/dev/null
done

if ((${#tests[@]})); then
  echo "phase-guard: FAILED: processes left behind by $(printf '%s\n' "${tests[@]}" | sort -u | paste -sd ' ')" >&2
else
  echo "phase-guard: FAILED: processes left behind by phase \"$name\"" >&2
fi
exit 1

#!/usr/bin/env bash
# What each entry point says and does with --help and with arguments it does not take: the
# usage on standard output and status 0 for --help, the usage on standard error and status 2
# otherwise, and nothing else done. Then the panel's own options beside Qt's.
#
# Usage: usage.sh PROGRAM
set -euo pipefail

readonly program=$1
readonly root=$(dirname "$0")/..
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# expect STATUS STREAM COMMAND...: COMMAND exits with STATUS and prints a usage text starting
# "Usage:" on STREAM (stdout or stderr) and nothing on the other.
expect() {
  local status=$1 stream=$2
  shift 2
  local got=0
  "$@" >"$work/stdout" 2>"$work/stderr" || got=$?
  ((got == status)) || fail "'$*' exited with $got, not $status; $(cat "$work/stderr")"
  local other=stdout
  [[ $stream == stdout ]] && other=stderr
  grep -q '^Usage: ' "$work/$stream" || fail "'$*' printed no usage on $stream"
  if [[ -s $work/$other ]]; then
    fail "'$*' printed on $other: $(cat "$work/$other")"
  fi
}

for script in scripts/test.sh scripts/fuzz.sh scripts/package.sh scripts/install-deps.sh \
  tools/private-dev.sh tools/with-simulator.sh; do
  expect 0 stdout "$root/$script" --help
  expect 2 stderr "$root/$script" --no-such-option
done
# run-panel.sh hands the options it does not know to the panel.
expect 0 stdout "$root/scripts/run-panel.sh" --help
for seconds in abc 0 -5 1.5 "10 20"; do
  # shellcheck disable=SC2086
  expect 2 stderr "$root/scripts/fuzz.sh" $seconds
done
expect 2 stderr "$root/scripts/test.sh" extra
expect 2 stderr "$root/tools/private-dev.sh" /dev/pts/0
expect 2 stderr "$root/tools/with-simulator.sh" counter-sim --rate 2

# The panel's usage needs no display at all.
expect 0 stdout env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help
for arguments in "--no-such-option" "stray" "--log" "--log=" "-platform offscreen --bogus"; do
  # shellcheck disable=SC2086
  expect 2 stderr env QT_QPA_PLATFORM=offscreen "$program" $arguments
done

# Qt's -platform works beside --log and --chart: the panel runs, opens its log and the drift
# chart, and SIGTERM ends it, chart and all, with 0.
env -u QT_QPA_PLATFORM "$program" -platform offscreen --log "$work/readings.csv" --chart \
  >"$work/panel.log" 2>&1 &
panel=$!
for ((tries = 0; tries < 100; ++tries)); do
  [[ -e $work/readings.csv ]] && break
  sleep 0.1
done
[[ -e $work/readings.csv ]] || fail "the panel made no log: $(cat "$work/panel.log")"
kill -TERM "$panel"
status=0
wait "$panel" || status=$?
((status == 0)) || fail "the panel ended with $status: $(cat "$work/panel.log")"
echo "PASSED: usage and refusals of every script and of the panel; -platform beside --log and --chart"

#!/usr/bin/env bash
# What each entry point says and does with --help and with arguments it does not take: the
# usage on standard output and status 0 for --help, the usage on standard error and status 2
# otherwise, and nothing else done. Then the panel's own options beside Qt's.
#
# Usage: usage.sh PROGRAM VERSION
set -euo pipefail

readonly program=$1 PANEL_VERSION=$2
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

# The panel's usage, its version and its refusals need no display at all: its options are read
# before Qt starts, Qt's own taken out first as Qt takes them.
readonly no_display=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
expect 0 stdout "${no_display[@]}" "$program" --help
status=0
version=$("${no_display[@]}" "$program" --version 2>"$work/stderr") || status=$?
[[ $status == 0 && $version == "qrp-counter-panel $PANEL_VERSION" && ! -s $work/stderr ]] ||
  fail "--version said '$version' with status $status; $(cat "$work/stderr")"
while IFS='|' read -r arguments message; do
  # shellcheck disable=SC2086
  expect 2 stderr "${no_display[@]}" "$program" $arguments
  grep -qxF "qrp-counter-panel: $message" "$work/stderr" ||
    fail "'$arguments' did not say '$message': $(head -n 1 "$work/stderr")"
done <<'CASES'
--bogus|unknown option --bogus
--no-such-option|unknown option --no-such-option
stray|unexpected argument stray
--log|--log needs a file name
--log=|--log needs a file name
-platform offscreen --bogus|unknown option --bogus
--platform offscreen --log a.csv stray|unexpected argument stray
-reverse -style Windows --chart=yes|unknown option --chart=yes
--chart -platform|unknown option -platform
CASES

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

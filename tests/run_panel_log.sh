#!/usr/bin/env bash
# scripts/run-panel.sh --simulator started from another folder, as a user starts it: a relative
# --log path is the caller's, though the script builds in the repository (build/release, built
# here if it is not yet). The panel runs on Qt's offscreen platform and SIGTERM ends it.
# Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
run=
cleanup() {
  [[ -n $run ]] && kill -TERM -- "-$run" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [[ -f $work/run.log ]] && tail -n 20 "$work/run.log"
  exit 1
}

"$root/tools/private-dev.sh" /dev/null true 2>/dev/null || {
  echo "SKIPPED: no private /dev here"
  exit 77
}
[[ ! -e $root/readings.csv ]] || fail "$root/readings.csv is there before the run"

mkdir "$work/caller"
cd "$work/caller"
# A session of its own, so that the panel in it can be found and the whole run ended.
setsid "$root/scripts/run-panel.sh" --simulator -platform offscreen --log readings.csv \
  >"$work/run.log" 2>&1 &
run=$!
for ((tries = 0; tries < 9000; ++tries)); do
  [[ -e $work/caller/readings.csv || -e $root/readings.csv ]] && break
  kill -0 "$run" 2>/dev/null || fail "run-panel.sh ended before the panel made its log"
  sleep 0.1
done
if [[ -e $root/readings.csv ]]; then
  rm -f "$root/readings.csv"
  fail "the log went into the repository, not into the caller's folder"
fi
[[ -e $work/caller/readings.csv ]] || fail "the panel made no log"

panel=$(pgrep -s "$run" -x qrp-counter-pan) || fail "no panel in the run"
kill -TERM "$panel"
status=0
wait "$run" || status=$?
run=
((status == 0)) || fail "the run ended with $status"
echo "PASSED: run-panel.sh --simulator --log readings.csv wrote the log in the caller's folder"

#!/usr/bin/env bash
# The built qrp-counter-panel.exe opening logs, run by wine_run.sh --display --driver in its
# private /dev: started with --chart FILE twice, for a night's log as --log writes it on Windows
# and for a series saved by Save CSV on Linux, it opens a chart window of each, which reads its
# file to the end and draws it; a screenshot of the night's chart is kept.
#
# Usage: exe_log_chart.sh PANEL_EXE OUT_DIR
set -euo pipefail

readonly panel=$1 out=$2
readonly trace_colour=0046AA rows=80000
source "$(dirname "$0")/../app/chart_files.sh"
command -v xdotool >/dev/null || { echo "SKIPPED: xdotool is not installed"; exit 77; }
mkdir -p "$out"
rm -f "$out/log-chart.png"
write_chart_files "$out" "$rows"

fail() {
  echo "FAILED: $*"
  [[ -f $out/panel.log ]] && tail -n 20 "$out/panel.log"
  exit 1
}

"$PANEL_WINE" "$panel" --chart "Z:$out/night.csv" --chart "Z:$out/saved.csv" \
  >"$out/panel.log" 2>&1 &
panel_pid=$!
trap 'kill "$panel_pid" 2>/dev/null || true' EXIT

# The titles count the readings as the files are read.
timeout 90 xdotool search --sync --onlyvisible \
  --name "^Drift chart of night\.csv: $rows readings from 7030000$" >/dev/null 2>&1 ||
  fail "the night's log was not read to its end"
timeout 20 xdotool search --sync --onlyvisible \
  --name '^Drift chart of saved\.csv: 3 readings from 7030012$' >/dev/null 2>&1 ||
  fail "the saved series was not read"
night=$(xdotool search --onlyvisible --name '^Drift chart of night\.csv' | head -n 1)
shows_trace() {
  import -window "$night" "$out/log-chart.png" 2>/dev/null &&
    (($(convert "$out/log-chart.png" -depth 8 txt:- | grep -c "#$trace_colour") > 100))
}
# The paint follows the title's last change: looked for again for up to 20 s.
for ((tries = 200; tries > 0; --tries)); do
  shows_trace && break
  sleep 0.1
done
((tries > 0)) || fail "the night's readings were not drawn"
echo "PASSED: --chart FILE opened a chart window of a log and of a saved CSV, each read to its" \
  "end and drawn; screenshot: $out/log-chart.png"

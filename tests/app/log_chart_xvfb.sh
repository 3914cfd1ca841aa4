#!/usr/bin/env bash
# Logs opened with the panel under a real X server: started with --chart FILE twice, for a night's
# log as --log writes it on Windows (CR LF, with a text reading, a clock set back and a line that
# is no row) and for a series saved by Save CSV, the panel opens a chart window of each, which
# reads its file to the end and draws it; SIGTERM ends the program, windows and all, with 0.
#
# Usage: log_chart_xvfb.sh PROGRAM OUTPUT_DIR
# Leaves OUTPUT_DIR/log-chart-screenshot.png. Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 output_dir=$2
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"
source "$(dirname "$0")/chart_files.sh"
readonly trace_colour=0046AA rows=80000

write_chart_files "$work" "$rows"

start_xvfb 1920x1080
"$tools_dir/private-dev.sh" /dev/qrp-panel-not-plugged-in "$program" --chart "$work/night.csv" \
  --chart "$work/saved.csv" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
timeout 20 xdotool search --sync --onlyvisible --name "$title" >/dev/null ||
  fail "the panel did not appear; program output: $(cat "$work/program.log")"

# The titles count the readings as the files are read: "Drift chart of night.csv: 80000 ...".
window_titled() { xdotool search --onlyvisible --name "$1" | head -n 1; }
is_titled() { [[ -n $(window_titled "$1") ]]; }
wait_for 60 "the night's log read to its end" is_titled \
  "^Drift chart of night\.csv: $rows readings from 7030000$"
wait_for 20 "the saved series read" is_titled '^Drift chart of saved\.csv: 3 readings from 7030012$'
night=$(window_titled '^Drift chart of night\.csv')
# The live chart stays closed: only --chart alone opens it.
! is_titled '^Drift chart:' || fail "the live chart opened too"

shows_trace() {
  import -window "$night" "$work/night.png" 2>/dev/null &&
    (($(convert "$work/night.png" -depth 8 txt:- | grep -c "#$trace_colour") > 100))
}
wait_for 10 "the night's readings drawn" shows_trace
mkdir -p "$output_dir"
cp "$work/night.png" "$output_dir/log-chart-screenshot.png"

kill -TERM "$program_pid"
status=0
wait "$program_pid" || status=$?
((status == 0)) || fail "the panel ended with status $status; output: $(cat "$work/program.log")"
echo "PASSED: --chart FILE opened a chart window of a log and of a saved CSV, each read to its" \
  "end and drawn; SIGTERM ended the panel with 0"

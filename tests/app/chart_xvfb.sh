#!/usr/bin/env bash
# The drift chart under a real X server with the simulated counter: opened from the display's
# context menu while the port is open, it shows the readings and leaves the keyboard with the
# panel; Clear empties it, Save CSV writes the series (the long gate's readings only), and the
# panel has its keys again once it is clicked.
#
# Usage: chart_xvfb.sh PROGRAM COUNTER_SIM OUTPUT_DIR
# Leaves OUTPUT_DIR/chart-screenshot.png. Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 counter_sim=$2 output_dir=$3
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"
readonly display=(156 40) trace_colour=0046AA

# Room for the chart beside the panel.
start_xvfb 1920x1080
"$tools_dir/with-simulator.sh" "$counter_sim" --rate 20 --frequency 7030000 \
  --record "$work/received" -- "$program" >"$work/program.log" 2>&1 &
try_out=$!
pids+=("$try_out")
find_window "$work/program.log"
timeout 10 xdotool windowfocus --sync "$window" || fail "the window did not take the focus"
press_open_port

# The context menu's first entry is "Drift chart…".
xdotool mousemove --window "$window" "${display[@]}" click 3
# A window of the program's that is not the panel.
menu_is_open() {
  xdotool search --onlyvisible --class 'qrp-counter-panel' | grep -qv "^$window$"
}
wait_for 10 "the context menu" menu_is_open
xdotool key Down Return
chart=$(timeout 10 xdotool search --sync --onlyvisible --name '^Drift chart' | head -n 1) ||
  fail "the chart did not open; program output: $(cat "$work/program.log")"

# The keys still go to the counter.
xdotool type --delay 0 "?"
wait_for 10 "the counter to receive '?'" has_lines "$work/received" 1
xdotool key Return
wait_for 10 "the counter to receive Enter" has_lines "$work/received" 2

# The chart's title says how many readings it holds: "Drift chart: 42 readings from 7030012".
readings_in_title() {
  xdotool getwindowname "$chart" | sed -n 's/^Drift chart: \([0-9]*\) readings.*/\1/p'
}
has_readings() {
  local count
  count=$(readings_in_title)
  [[ -n $count ]] && ((count >= $1))
}
# Many more than the series holds by the time Save CSV writes it after Clear, below.
wait_for 30 "a hundred readings in the chart" has_readings 100
shows_trace() {
  import -window "$chart" "$work/chart.png" 2>/dev/null &&
    (($(convert "$work/chart.png" -depth 8 txt:- | grep -c "#$trace_colour") > 0))
}
wait_for 10 "the readings drawn" shows_trace
mkdir -p "$output_dir"
cp "$work/chart.png" "$output_dir/chart-screenshot.png"

# Clear: the first button, at the chart's bottom left.
eval "$(xdotool getwindowgeometry --shell "$chart")"
before=$(readings_in_title)
xdotool mousemove --window "$chart" 40 $((HEIGHT - 22)) click 1
cleared() {
  local count
  count=$(readings_in_title)
  [[ -z $count ]] || ((count < before))
}
wait_for 10 "Clear to empty the chart" cleared
# A series just started takes the scale of its first readings and may start over at another;
# from 16 readings on it keeps its scale, by then the long gate's, and a short one stays out.
wait_for 10 "the series to settle after Clear" has_readings 16

# Save CSV, the next button: the file dialog proposes a name, which is replaced. Keys are
# typed only once the window meant for them has them.
has_keys() { [[ $(xdotool getwindowfocus) == "$1" ]]; }
wait_for 10 "the chart to take the keys" has_keys "$chart"
xdotool key Tab space
dialog=$(timeout 10 xdotool search --sync --onlyvisible --name '^Save CSV$' | head -n 1) ||
  fail "no file dialog"
wait_for 10 "the file dialog to take the keys" has_keys "$dialog"
xdotool key ctrl+a
xdotool type --delay 0 "$work/series.csv"
# The file name's completion list, filled in the background, may take a Return for itself:
# Return is pressed again for as long as the dialog has the keys.
saved() {
  has_lines "$work/series.csv" 2 && return 0
  if has_keys "$dialog"; then
    xdotool key Return
  fi
  return 1
}
wait_for 10 "the CSV file" saved
# The heading names the first reading's local time, with its offset from UTC.
[[ $(head -n 1 "$work/series.csv") =~ ^seconds\ since\ [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2},reading$ ]] ||
  fail "the CSV has no heading with the start: $(head -n 1 "$work/series.csv")"
# The simulator sends 7030000 give or take 20 Hz and one reading in eight a digit shorter,
# which stays out of the series.
if tail -n +2 "$work/series.csv" | grep -Evq '^[0-9]+\.[0-9]{3},70[0-9]{5}$'; then
  fail "the CSV holds rows that are not the series': $(tail -n +2 "$work/series.csv" | grep -Ev '^[0-9]+\.[0-9]{3},70[0-9]{5}$')"
fi
rows=$(($(wc -l <"$work/series.csv") - 1))
((rows < before)) || fail "the CSV has $rows rows after Clear, as many as the $before before"

# A click on the panel makes it active again, and the keys go to the counter once more.
xdotool mousemove --window "$window" "${display[@]}" click 1
wait_for 10 "the panel to take the keys" has_keys "$window"
xdotool type --delay 0 "?"
wait_for 10 "the counter to receive '?' again" has_lines "$work/received" 3
received=$(paste -sd ' ' "$work/received")
[[ $received == "63 13 63" ]] || fail "the counter received bytes '$received', expected '63 13 63'"

kill -TERM "$(xdotool getwindowpid "$window")"
status=0
wait "$try_out" || status=$?
((status == 0)) || fail "the try-out ended with status $status; output: $(cat "$work/program.log")"
echo "PASSED: the chart opened from the context menu with the keys left to the panel, drew the" \
  "readings, Clear emptied it, Save CSV wrote the series, the panel took its keys again"

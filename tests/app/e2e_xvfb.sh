#!/usr/bin/env bash
# The panel end to end under a real X server, tried out as README says: the simulated counter
# and the panel started together by tools/with-simulator.sh (what scripts/run-panel.sh
# --simulator runs), /dev/ttyUSB0 the only port, Open Port clicked and a code typed with
# xdotool, the bytes checked at the counter's end, the readings and the counter's answer in the
# panel's log.
#
# Usage: e2e_xvfb.sh PROGRAM COUNTER_SIM OUTPUT_DIR
# Leaves OUTPUT_DIR/e2e-screenshot.png. Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 counter_sim=$2 output_dir=$3
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"

# The private /dev holds the basics and the counter, nothing of the machine's serial ports.
nodes=$("$tools_dir/private-dev.sh" /dev/pts/0 env LC_ALL=C ls -A /dev | paste -sd ' ')
expected="fd full null ptmx pts random shm stderr stdin stdout ttyUSB0 urandom zero"
[[ $nodes == "$expected" ]] || fail "the private /dev holds '$nodes', not '$expected'"

start_xvfb
# A session of its own, so that what outlives the try-out can be found without looking at pty
# numbers, which parallel tests reuse at once.
setsid "$tools_dir/with-simulator.sh" "$counter_sim" --rate 5 --frequency 7030000 \
  --record "$work/received" -- "$program" --log "$work/readings.csv" >"$work/program.log" 2>&1 &
try_out=$!
pids+=("$try_out")
find_window "$work/program.log"
timeout 10 xdotool windowfocus --sync "$window" || fail "the window did not take the focus"
import -window "$window" "$work/before.png"

# display_of IMAGE: the reading display's part of a screenshot.
display_of() { convert "$1" -crop 281x49+16+16 +repage "$1.display.png"; }
display_of "$work/before.png"

# /dev/ttyUSB0 is the only port, so it is selected already.
press_open_port

# Readings arrive: the display no longer shows what it showed before the port was open.
display_changed() {
  import -window "$window" "$work/now.png"
  display_of "$work/now.png"
  ! compare -metric AE "$work/before.png.display.png" "$work/now.png.display.png" null: 2>/dev/null
}
wait_for 10 "a reading on the display" display_changed

# Each key is seen at the counter's end before the next is typed.
xdotool type --delay 0 "?"
wait_for 10 "the counter to receive '?'" has_lines "$work/received" 1
xdotool key Return
wait_for 10 "the counter to receive Enter" has_lines "$work/received" 2
received=$(paste -sd ' ' "$work/received")
[[ $received == "63 13" ]] || fail "the counter received bytes '$received', expected '63 13'"

mkdir -p "$output_dir"
import -window "$window" "$output_dir/e2e-screenshot.png"

click "${close_port[@]}"
wait_for 10 "the Port Open lamp to turn grey" pixel_is "${port_open_lamp[@]}" "$lamp_off"

# The simulator sends 7030000 give or take 20 Hz, sometimes a digit shorter, and answered "?"
# with its current code once.
wait_for 10 "a reading in the log" has_lines "$work/readings.csv" 1
time_and_reading='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2},(70[0-9]{4,5}|D0P090010)$'
if grep -Evq "$time_and_reading" "$work/readings.csv"; then
  fail "the log holds rows that are not readings: $(grep -Ev "$time_and_reading" "$work/readings.csv")"
fi
answers=$(grep -c ',D0P090010$' "$work/readings.csv" || true)
((answers == 1)) || fail "the log holds $answers answers to '?', not 1"

# Closing the window ends the try-out: the panel exits with 0, the simulator stops with it.
kill -TERM "$(xdotool getwindowpid "$window")"
status=0
wait "$try_out" || status=$?
((status == 0)) || fail "the try-out ended with status $status; output: $(cat "$work/program.log")"
left=$(pgrep -s "$try_out" -a || true)
[[ -z $left ]] || fail "these processes of the try-out outlived it: $left"
echo "PASSED: Open Port, a reading shown and logged, '?' and Enter sent as bytes 63 and 13," \
  "Close Port, the try-out ended cleanly"

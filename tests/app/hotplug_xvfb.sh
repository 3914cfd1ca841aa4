#!/usr/bin/env bash
# The panel started before the counter's adapter is plugged in, as a new user does it: its
# private /dev has /dev/ttyUSB0 leading nowhere, and after start-up the link is made to the
# simulated counter, as udev makes it when the adapter comes. The list shows the port, selected,
# Open Port opens it and the readings appear.
#
# Usage: hotplug_xvfb.sh PROGRAM COUNTER_SIM
# Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 counter_sim=$2
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"

start_xvfb
"$counter_sim" --rate 5 --frequency 7030000 >"$work/port" 2>"$work/simulator.log" &
pids+=("$!")
wait_for 10 "the simulator's port" has_lines "$work/port" 1
port=$(head -n 1 "$work/port")

# The program keeps the script's process ID, so its /dev is /proc/$panel/root/dev.
"$tools_dir/private-dev.sh" /dev/qrp-panel-not-plugged-in "$program" >"$work/program.log" 2>&1 &
panel=$!
pids=("$panel" "${pids[@]}")
find_window "$work/program.log"

# crop IMAGE WIDTHxHEIGHT+X+Y: that part of a screenshot, beside it.
crop() { convert "$1" -crop "$2" +repage "$1.$2.png"; }
readonly list_area=104x21+344+97 display_area=281x49+16+16
import -window "$window" "$work/before.png"
crop "$work/before.png" "$list_area"
crop "$work/before.png" "$display_area"
# area_changed AREA: whether that part of the window differs now from before the plug-in.
area_changed() {
  import -window "$window" "$work/now.png"
  crop "$work/now.png" "$1"
  ! compare -metric AE "$work/before.png.$1.png" "$work/now.png.$1.png" null: 2>/dev/null
}
area_changed "$list_area" && fail "the list shows something before the adapter is plugged in"

ln -sfn "$port" "/proc/$panel/root/dev/ttyUSB0"
wait_for 10 "the port in the list" area_changed "$list_area"
# The only port, so it is selected already.
press_open_port
wait_for 10 "a reading on the display" area_changed "$display_area"
echo "PASSED: a port plugged in after start-up was listed and selected, opened, and showed readings"

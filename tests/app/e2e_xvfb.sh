#!/usr/bin/env bash
# The panel end to end under a real X server: started as a user starts it, with the simulated
# counter on its one port, Open Port clicked and a code typed with xdotool, and the bytes checked
# at the counter's end. The program runs in a private mount namespace whose /dev holds only the
# counter's pty link, so it never sees the machine's own serial ports.
#
# Usage: e2e_xvfb.sh PROGRAM COUNTER_SIM OUTPUT_DIR
# Leaves OUTPUT_DIR/e2e-screenshot.png. Exits 77 (skipped) where the namespace cannot be made.
set -euo pipefail

readonly program=$1 counter_sim=$2 output_dir=$3
readonly skipped=77
# A regular expression: the window title up to its version.
readonly title="^QRP Frequency counter with one 7 segments led display "

skip() {
  echo "SKIPPED: $*"
  exit "$skipped"
}

if [[ $(id -u) -ne 0 ]]; then
  skip "needs root to give the program a private /dev that holds only the counter's pty"
fi
if ! unshare --mount --propagation private true 2>/dev/null; then
  skip "unshare --mount is not possible here"
fi
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND until it succeeds or SECONDS pass.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

has_lines() { [[ -s $1 && $(wc -l <"$1") -ge $2 ]]; }

# The X server picks a free display itself and reports its number.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for 20 "Xvfb to start" has_lines "$work/display" 1
export DISPLAY=":$(head -n 1 "$work/display")"

"$counter_sim" --rate 5 --frequency 7030000 --record "$work/received" >"$work/sim.out" \
  2>"$work/sim.log" &
pids+=($!)
wait_for 10 "counter-sim to report its port" has_lines "$work/sim.out" 1
port=$(head -n 1 "$work/sim.out")
[[ $port == /dev/pts/* ]] || fail "counter-sim serves '$port', not a pty"

# /dev in the namespace: the pty directory, a few harmless nodes, and ttyUSB0 for the counter;
# sysfs's tty class in it shows ttyUSB0 alone.
mkdir "$work/dev"
unshare --mount --propagation private -- bash -c '
  set -e
  dev=$1 port=$2 program=$3
  mount -t tmpfs -o mode=755 panel-dev "$dev"
  mkdir "$dev/pts"
  mount --bind /dev/pts "$dev/pts"
  for node in null zero random urandom; do
    touch "$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
  done
  ln -s pts/ptmx "$dev/ptmx"
  ln -s "$port" "$dev/ttyUSB0"
  mount --move "$dev" /dev
  # sysfs shows the program one serial device, ttyUSB0, and none of the machine'"'"'s.
  mount -t tmpfs -o mode=755 panel-tty /sys/class/tty
  mkdir -p /sys/class/tty/ttyUSB0/device
  exec "$program"
' e2e-namespace "$work/dev" "$port" "$program" >"$work/program.log" 2>&1 &
pids+=($!)

window=$(timeout 20 xdotool search --sync --name "$title" | head -n 1) ||
  fail "the window did not appear; program output: $(cat "$work/program.log")"

# pixel_is X Y RRGGBB: whether the window's pixel at X, Y has that colour now.
pixel_is() {
  import -window "$window" "$work/shot.png"
  [[ $(convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}') == "#$3" ]]
}
# display_of IMAGE: the reading display's part of a screenshot.
display_of() { convert "$1" -crop 281x49+16+16 +repage "$1.display.png"; }
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
# The middles of the controls, from the window's layout.
readonly open_port=(398 142) close_port=(399 180) port_open_lamp=(359 38)

wait_for 10 "the window to be drawn" pixel_is "${port_open_lamp[@]}" 808080
timeout 10 xdotool windowfocus --sync "$window" || fail "the window did not take the focus"
import -window "$window" "$work/before.png"
display_of "$work/before.png"

click "${open_port[@]}"
wait_for 10 "the Port Open lamp to turn yellow" pixel_is "${port_open_lamp[@]}" FFFF00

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
wait_for 10 "the Port Open lamp to turn grey" pixel_is "${port_open_lamp[@]}" 808080
echo "PASSED: Open Port, a reading shown, '?' and Enter sent as bytes 63 and 13, Close Port"

#!/usr/bin/env bash
# The built qrp-counter-panel.exe end to end, run by wine_run.sh --display --driver in its private
# /dev: the counter simulator takes over COM1's link, xdotool clicks Open Port and types "?" and
# Enter, then the display's caption (read through the Windows API), the readings log and what
# the simulator received are checked, a screenshot is kept, and Alt+F4 ends the program.
#
# Usage: e2e_exe.sh PANEL_EXE COUNTER_SIM CAPTION_EXE OUT_DIR
set -euo pipefail

readonly panel=$1 simulator=$2 caption_reader=$3 out=$4
[[ -x $simulator ]] || { echo "SKIPPED: no counter simulator at $simulator (build/main first)"; exit 77; }
command -v xdotool >/dev/null || { echo "SKIPPED: xdotool is not installed"; exit 77; }
mkdir -p "$out"
rm -f "$out/typed.txt" "$out/readings.csv" "$out/screen.png"

panel_pid=
simulator_pid=
cleanup() {
  [[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null || true
  [[ -n $simulator_pid ]] && kill "$simulator_pid" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [[ -f $out/panel.log ]] && tail -n 20 "$out/panel.log"
  exit 1
}

# until SECONDS COMMAND...: COMMAND holds before the time is up.
until_true() {
  local tries=$(($1 * 10))
  shift
  for ((; tries > 0; --tries)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# COM1 is the peer's control port in the other tests; here its link is the simulator's pty.
"$simulator" --link /dev/ttyPeer1 --rate 5 --record "$out/typed.txt" >"$out/simulator.port" &
simulator_pid=$!
# With --link the simulator names its port by the link, once the link is its own.
until_true 10 grep -qx /dev/ttyPeer1 "$out/simulator.port" || fail "COM1 is not the simulator's port"

LD_PRELOAD=$PANEL_WINE_SHIM "$PANEL_WINE" "$panel" --log "Z:$out/readings.csv" \
  >"$out/panel.log" 2>&1 &
panel_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^QRP Frequency counter' |
  head -n 1) || fail "the window did not appear"
# Without a window manager wine's X window is the client area: Open Port's middle at 96 dpi. On
# a busy machine the window can be mapped before wine takes its input, so a click that brought
# no readings is made again (a click while the port is open changes nothing).
has_rows() { [[ $(wc -l <"$out/readings.csv" 2>/dev/null || echo 0) -ge 2 ]]; }
for ((clicks = 1; ; ++clicks)); do
  xdotool mousemove --window "$window" 398 142 click 1
  until_true 4 has_rows && break
  ((clicks < 8)) || fail "no readings were logged"
done
caption=$("$PANEL_WINE" "$caption_reader" | tr -d '\r')
[[ $caption =~ ^70[0-9]{4,5}$ ]] || fail "the display shows '$caption', not a reading"
# Each row ends with CR LF, as Windows' text files do.
tail -n 1 "$out/readings.csv" | grep -Eq $'^[0-9T:.+-]+,70[0-9]{4,5}\r$' ||
  fail "the log's last row is $(tail -n 1 "$out/readings.csv" | cat -A)"

# The keys go to the window itself while the port is open.
xdotool type '?'
xdotool key Return
typed() { [[ $(tr '\n' ' ' <"$out/typed.txt" 2>/dev/null) == "63 13 " ]]; }
until_true 10 typed || fail "the simulator received $(tr '\n' ' ' <"$out/typed.txt" 2>/dev/null)"

import -window root "$out/screen.png"

# Alt+F4 closes the window with the port open, and the program ends by itself.
xdotool key alt+F4
panel_ended() { ! kill -0 "$panel_pid" 2>/dev/null; }
until_true 20 panel_ended || fail "the program did not end when its window was closed"
status=0
wait "$panel_pid" || status=$?
panel_pid=
((status == 0)) || fail "the program ended with status $status"
echo "display: $caption; screenshot: $out/screen.png"

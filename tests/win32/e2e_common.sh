# shellcheck shell=bash
# What the end-to-end tests of qrp-counter-panel.exe share, sourced by them after they set panel,
# simulator, reader (read_panel.exe) and out. They run by wine_run.sh --display --driver, in its
# private /dev.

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

# start_simulator LINK: the counter simulator on a pty of its own, LINK leading to it.
start_simulator() {
  "$simulator" --link "$1" --rate 5 --record "$out/typed.txt" >"$out/simulator.port" &
  simulator_pid=$!
  # With --link the simulator names its port by the link, once the link is its own.
  until_true 10 grep -qx "$1" "$out/simulator.port" || fail "$1 is not the simulator's port"
}

# Starts the panel, logging its readings, and sets window once its window is there.
start_panel() {
  LD_PRELOAD=$PANEL_WINE_SHIM "$PANEL_WINE" "$panel" --log "Z:$out/readings.csv" \
    >"$out/panel.log" 2>&1 &
  panel_pid=$!
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^QRP Frequency counter' |
    head -n 1) || fail "the window did not appear"
}

read_panel() { "$PANEL_WINE" "$reader" "$1" | tr -d '\r'; }

# Clicks Open Port until readings are logged, then checks the display and the log, and sets
# caption to what the display shows. Without a window manager wine's X window is the client
# area: Open Port's middle at 96 dpi. On a busy machine the window can be mapped before wine
# takes its input, so a click that brought no readings is made again (a click while the port is
# open changes nothing).
open_port_and_see_a_reading() {
  has_rows() { [[ $(wc -l <"$out/readings.csv" 2>/dev/null || echo 0) -ge 2 ]]; }
  local clicks
  for ((clicks = 1; ; ++clicks)); do
    xdotool mousemove --window "$window" 398 142 click 1
    until_true 4 has_rows && break
    ((clicks < 8)) || fail "no readings were logged"
  done
  caption=$(read_panel display)
  [[ $caption =~ ^70[0-9]{4,5}$ ]] || fail "the display shows '$caption', not a reading"
  # Each row ends with CR LF, as Windows' text files do.
  tail -n 1 "$out/readings.csv" | grep -Eq $'^[0-9T:.+-]+,70[0-9]{4,5}\r$' ||
    fail "the log's last row is $(tail -n 1 "$out/readings.csv" | cat -A)"
}

# Alt+F4 closes the window with the port open, and the program ends by itself.
close_panel() {
  xdotool key alt+F4
  panel_ended() { ! kill -0 "$panel_pid" 2>/dev/null; }
  until_true 20 panel_ended || fail "the program did not end when its window was closed"
  local status=0
  wait "$panel_pid" || status=$?
  panel_pid=
  ((status == 0)) || fail "the program ended with status $status"
}

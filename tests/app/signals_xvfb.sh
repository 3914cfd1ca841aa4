#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP on the real panel with its port open: each closes the window the
# normal way, so the port is let go (a later panel lists it again) and the exit status is 0. A
# signal the panel was started ignoring, as under nohup, stays ignored.
#
# Usage: signals_xvfb.sh PROGRAM COUNTER_SIM PORT_LISTED
# Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 counter_sim=$2 port_listed=$3
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"

start_xvfb
"$counter_sim" --rate 5 >"$work/sim.out" 2>"$work/sim.log" &
pids+=("$!")
wait_for 10 "counter-sim to report its port" has_lines "$work/sim.out" 1
port=$(head -n 1 "$work/sim.out")
[[ $port == /dev/pts/* ]] || fail "counter-sim serves '$port', not a pty"

# start_panel [IGNORED]: starts the panel on the counter's port with IGNORED ignored (and
# every other signal at its default, as from a terminal) and opens the port.
start_panel() {
  local ignore=()
  if [[ $# -gt 0 ]]; then
    ignore=(--ignore-signal="$1")
  fi
  env --default-signal=TERM,INT,HUP "${ignore[@]}" "$tools_dir/private-dev.sh" "$port" \
    "$program" >"$work/program.log" 2>&1 &
  panel=$!
  find_window "$work/program.log"
  press_open_port
  if "$port_listed" "$port"; then
    fail "the open port is listed while the panel holds it"
  fi
}

# ends_cleanly SIGNAL: SIGNAL ends the panel with status 0 and the port free again.
ends_cleanly() {
  kill "-$1" "$panel"
  local status=0
  wait "$panel" || status=$?
  ((status == 0)) || fail "SIG$1 ended the panel with status $status: $(cat "$work/program.log")"
  "$port_listed" "$port" || fail "after SIG$1 the port is still held"
}

for signal in TERM INT HUP; do
  start_panel
  ends_cleanly "$signal"
done

start_panel HUP
kill -HUP "$panel"
# Two round trips through the panel's event loop after the signal: a SIGHUP it took would have
# closed the window by the second.
click "${close_port[@]}"
wait_for 10 "the Port Open lamp to turn grey" pixel_is "${port_open_lamp[@]}" "$lamp_off"
press_open_port
kill -0 "$panel" 2>/dev/null || fail "a SIGHUP the panel was started ignoring ended it"
ends_cleanly TERM
echo "PASSED: SIGTERM, SIGINT and SIGHUP close the port and exit 0; an ignored SIGHUP stays ignored"

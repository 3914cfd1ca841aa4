#!/usr/bin/env bash
# Starts the counter simulator and runs PROGRAM beside it with a private /dev (private-dev.sh)
# in which the simulator's pseudo-terminal is /dev/ttyUSB0, the only serial port. The simulator
# stops when PROGRAM ends; PROGRAM's exit status is this script's.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: tools/with-simulator.sh COUNTER_SIM [SIMULATOR OPTION]... -- PROGRAM [ARGUMENT]...
Starts COUNTER_SIM with the options given (see COUNTER_SIM --help) and runs PROGRAM where the
simulated counter is /dev/ttyUSB0 and the machine's own serial ports are not seen.
TEXT
}

if [[ $# -eq 1 && $1 == --help ]]; then
  usage
  exit 0
fi
simulator=()
while [[ $# -gt 0 && $1 != -- ]]; do
  simulator+=("$1")
  shift
done
if [[ ${#simulator[@]} -eq 0 || $# -lt 2 ]]; then
  usage >&2
  exit 2
fi
shift

work=$(mktemp -d)
: >"$work/port"
"${simulator[@]}" >"$work/port" &
simulator_pid=$!
trap 'kill "$simulator_pid" 2>/dev/null || true; wait "$simulator_pid" 2>/dev/null || true; rm -rf "$work"' EXIT

# The simulator's first line is its port.
port=
for ((tries = 0; tries < 100; ++tries)); do
  port=$(head -n 1 "$work/port")
  if [[ -n $port ]] || ! kill -0 "$simulator_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if [[ -z $port ]]; then
  echo "with-simulator.sh: the counter simulator did not start" >&2
  exit 1
fi
echo "The simulated counter is on $port, seen as /dev/ttyUSB0." >&2

status=0
"$(dirname "$0")/private-dev.sh" "$port" "$@" || status=$?
exit "$status"

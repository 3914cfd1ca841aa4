#!/usr/bin/env bash
# Builds the panel in build/release and starts it, after installing what building and running it
# needs. With --simulator the simulated counter comes up beside it.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/run-panel.sh [--simulator] [PANEL OPTION]...
Builds the panel and starts it; installs what is missing first (with sudo when not root).
  --simulator  try the panel without a counter: starts the counter simulator, and the panel
               where the simulator is /dev/ttyUSB0 and the machine's serial ports are not
               seen. Pick /dev/ttyUSB0, press Open Port, watch the readings, type codes.
  --help       show this text
Other options go to the panel, e.g. --log readings.csv (build/release/app/qrp-counter-panel
--help lists them).
TEXT
}

simulator=false
case ${1:-} in
  --help)
    usage
    exit 0
    ;;
  --simulator)
    simulator=true
    shift
    ;;
esac

# The panel runs in the caller's folder, where a relative --log path is meant.
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
"$root/scripts/install-deps.sh" --panel
targets=(qrp-counter-panel)
if $simulator; then
  targets+=(counter-sim)
fi
echo "Building the panel…"
mkdir -p "$build"
log=$build/run-panel.log
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPANEL_BUILD_TESTS=OFF &&
  cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; its output is above and in $log." >&2
  exit 1
fi
echo "Starting…"
if $simulator; then
  exec "$root/tools/with-simulator.sh" "$build/tools/counter-sim" -- "$build/app/qrp-counter-panel" "$@"
fi
exec "$build/app/qrp-counter-panel" "$@"

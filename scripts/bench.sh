#!/usr/bin/env bash
# Builds the benchmarks in Release (build/bench) and runs every one of them; prints one table,
# in Markdown, with the machine it ran on. Installs what is missing first.
# Usage: scripts/bench.sh [ECHO_ROUNDS]   (default 31)
set -euo pipefail

if [[ ${1-} == --help ]]; then
  cat <<'TEXT'
Usage: scripts/bench.sh [ECHO_ROUNDS]
Builds the benchmarks in Release (build/bench), runs them all and prints one Markdown table of
the figures with their targets. ECHO_ROUNDS (default 31) is how many round trips each echo
benchmark times. The panel's rows (also with the large readout shown beside it, at 1 ms
chunks), among them the idle panel's wake-ups with the port list
watching /dev and the lock directories and the time from a new port to the list made anew,
come alone from build/bench/bench/panel-bench build/bench/bench/panel-probe port-list.
TEXT
  exit 0
fi
[[ ${1:-31} =~ ^[0-9]+$ ]] || { echo "usage: scripts/bench.sh [ECHO_ROUNDS]; --help says more" >&2; exit 2; }

cd "$(dirname "$0")/.."
scripts/install-deps.sh

readonly rounds=${1:-31}
readonly build=build/bench
readonly bin=$build/bench

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPANEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS

"$bin/echo-bench" "$bin/comport-echo" "$bin/bare-echo" "$bin/two-thread-echo" \
  "$bin/serialport-echo" "$bin/qserialport-echo" "$rounds" >>"$rows"
"$bin/network-echo-bench" "$bin/comport-echo" "$bin/bare-socket-echo" "$rounds" >>"$rows"
"$bin/framing-bench" >>"$rows"
"$bin/display-bench" >>"$rows"
"$bin/chart-bench" >>"$rows"
if [[ -x $bin/chart-paint-bench ]]; then
  "$bin/chart-paint-bench" 2>/dev/null >>"$rows"
fi
"$bin/discovery-bench" >>"$rows"
if [[ -x $bin/panel-bench ]]; then
  "$bin/panel-bench" "$bin/panel-probe" >>"$rows"
else
  printf 'panel figures\tnot measured: built without the GUI\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\n' >>"$rows"
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), kernel $(uname -r)"
echo "Load average (1, 5, 15 min): $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after; $((SECONDS - started)) s of benchmarks"
echo
# The rows come tab-separated; columns are padded so the table reads in a terminal too.
awk -F'\t' '
  BEGIN {
    columns = split("Figure|TComPort / value|Bare loop|Two-thread design|libserialport|" \
      "QSerialPort|Ratio to bare: ours / libserialport / QSerialPort|Ours / best peer|" \
      "Ours / two-thread design|Target|Met|Rounds, spread, notes", head, "|")
  }
  { n = NR; for (i = 1; i <= NF; ++i) { cell[n, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    for (i = 1; i <= columns; ++i) if (length(head[i]) > width[i]) width[i] = length(head[i])
    line = "|"; rule = "|"
    for (i = 1; i <= columns; ++i) {
      line = line sprintf(" %-*s |", width[i], head[i])
      dashes = sprintf("%*s", width[i], ""); gsub(/ /, "-", dashes); rule = rule " " dashes " |"
    }
    print line; print rule
    for (r = 1; r <= n; ++r) {
      line = "|"
      for (i = 1; i <= columns; ++i) line = line sprintf(" %-*s |", width[i], cell[r, i])
      print line
    }
  }' "$rows"

#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# each for SECONDS (default 600), starting from the seeds in fuzz/corpus/<target>. New inputs
# go to build/fuzz/corpus/<target>, findings to build/fuzz/findings/; the repo is not touched.
# Exits non-zero on the first finding.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/fuzz.sh [SECONDS]
Builds the fuzz targets and runs each for SECONDS, a whole number from 1 (default 600),
starting from fuzz/corpus/. New inputs go to build/fuzz/corpus/, findings to
build/fuzz/findings/. Exits non-zero on the first finding.
  --help  show this text
TEXT
}

seconds=600
if [[ $# -eq 1 && $1 == --help ]]; then
  usage
  exit 0
elif [[ $# -eq 1 && $1 =~ ^[0-9]+$ && $((10#$1)) -ge 1 ]]; then
  seconds=$((10#$1))
elif [[ $# -ne 0 ]]; then
  usage >&2
  exit 2
fi

cd "$(dirname "$0")/.."
scripts/install-deps.sh
targets=(fuzz_terminator fuzz_term_framing fuzz_reading_display fuzz_port_events fuzz_telnet_decoder
  fuzz_log_reader)

cmake -S . -B build/fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPANEL_SANITIZE=fuzzer-no-link,address,undefined -DPANEL_BUILD_FUZZERS=ON \
  -DPANEL_BUILD_TESTS=OFF -DPANEL_BUILD_GUI=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  echo "=== $target, ${seconds}s"
  mkdir -p "build/fuzz/corpus/$target"
  log="build/fuzz/$target.log"
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$target-" \
    "build/fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "$target found a failure; the input is in build/fuzz/findings/" >&2
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log"
done

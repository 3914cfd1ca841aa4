#!/usr/bin/env bash
# Builds and runs every test: the whole suite, then the threaded tests again under
# ThreadSanitizer, the whole suite again under AddressSanitizer with UndefinedBehaviorSanitizer,
# the serial unit, the panel and its Windows program cross-built for Windows and run under wine
# (the program's end-to-end run takes the counter simulator of the first build), and a short run
# of every fuzz target. Installs what is missing first.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/test.sh
Installs what is missing, builds the project and runs every test: the whole suite, the
threaded tests again under ThreadSanitizer, the whole suite again under AddressSanitizer with
UndefinedBehaviorSanitizer, the serial unit, the panel and its Windows program cross-built for
Windows with their tests run under wine, and a short run of every fuzz target. Builds go to
build/.
  --help  show this text
TEXT
}

if [[ $# -eq 1 && $1 == --help ]]; then
  usage
  exit 0
elif [[ $# -ne 0 ]]; then
  usage >&2
  exit 2
fi

cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)

# suite NAME CTEST-ARGS... -- CMAKE-ARGS...
suite() {
  local name=$1
  shift
  local ctest_args=()
  while [[ $1 != -- ]]; do
    ctest_args+=("$1")
    shift
  done
  shift
  echo "=== $name"
  cmake -S . -B "build/$name" -G Ninja "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  # An empty selection (a label no test carries) is an error, not a pass.
  ctest --test-dir "build/$name" --output-on-failure --no-tests=error -j "$jobs" "${ctest_args[@]}"
}

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export UBSAN_OPTIONS="print_stacktrace=1"

suite main -- -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The threaded tests: the serial unit, the robustness tests and the panel's. Qt is not built with
# ThreadSanitizer, so the window stays out of this build.
suite tsan -L '^(serial|robustness|panel)$' -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEL_SANITIZE=thread -DPANEL_BUILD_GUI=OFF
suite asan -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPANEL_SANITIZE=address,undefined

# The Windows build runs its tests under wine, each in a namespace whose /dev has no serial device
# (tests/win32/wine_run.sh; skipped with a message where wine or the namespace cannot be had).
suite windows -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DPANEL_BUILD_GUI=OFF

echo "=== fuzz"
# Seconds per target; scripts/fuzz.sh without an argument runs them longer.
scripts/fuzz.sh 10

#!/usr/bin/env bash
# Builds the Debian package of the panel into build/package/. Installs what is missing first.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/package.sh
Installs what is missing, builds the panel and makes its Debian package in build/package/;
install it with: sudo apt install ./build/package/qrp-counter-panel_*.deb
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
cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DPANEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/package -j "$(nproc)"
(cd build/package && cpack -G DEB >/dev/null)
ls build/package/*.deb

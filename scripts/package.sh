#!/usr/bin/env bash
# Builds the Debian package of the panel and the Windows program's zip and installer into
# build/package/.
# Installs what is missing first.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/package.sh
Installs what is missing, builds the panel and makes its Debian package in build/package/;
install it with: sudo apt install ./build/package/qrp-counter-panel_*.deb
Then cross-builds the Windows program and puts it with its README-Windows.txt into
build/package/qrp-counter-panel-*-windows-x64.zip and into the installer
build/package/qrp-counter-panel-*-windows-x64-setup.exe.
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

# The Windows program: one statically linked .exe, stripped, with its README, in a zip and in an
# installer.
cmake -S . -B build/package-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DPANEL_BUILD_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build build/package-windows -j "$(nproc)" --target qrp-counter-panel
version=$(sed -n 's/^project(QrpCounterPanel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
packaging/windows/build-packages.sh build/package-windows/app/qrp-counter-panel.exe "$version" \
  build/package

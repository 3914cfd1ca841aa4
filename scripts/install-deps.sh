#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, but only those that are missing, so a
# second run costs nothing.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: scripts/install-deps.sh [--panel]
Installs the missing Debian packages that building, testing, benchmarking, fuzzing and
packaging the panel need, with sudo when not root.
  --panel  only those that building and running the panel and its counter simulator need
  --help   show this text
TEXT
}

panel_packages=(
  build-essential cmake ninja-build
  qt6-base-dev qt6-svg-dev
  fonts-dejavu-core fonts-liberation2
  util-linux
)
developer_packages=(
  pkg-config
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev
  qt6-base-dev-tools qt6-base-private-dev libqt6opengl6-dev libgl-dev
  xvfb xauth xdotool imagemagick x11-utils
  socat ser2net desktop-file-utils dpkg-dev file zip unzip librsvg2-bin lintian nsis
  linux-perf strace valgrind
  g++-mingw-w64-x86-64-posix googletest wine64 python3
  libserialport-dev qt6-serialport-dev
)

case ${1:-} in
  "") packages=("${panel_packages[@]}" "${developer_packages[@]}") ;;
  --panel) packages=("${panel_packages[@]}") ;;
  --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_prefix=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_prefix=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo_prefix[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_prefix[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

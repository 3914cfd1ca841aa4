#!/usr/bin/env bash
# Makes the Windows zip and installer from a built qrp-counter-panel.exe, as scripts/package.sh
# does, and tries the installer under wine (installer_wine.sh) in a prefix made for this run
# alone and removed after it.
#
# Usage: check_installer.sh PROGRAM.exe DESCRIBE_FILE.exe VERSION
set -euo pipefail
readonly program=$1 describe=$2 version=$3
readonly here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

packages=$("$here/../../packaging/windows/build-packages.sh" "$program" "$version" "$work/out")
readonly zip=$work/out/qrp-counter-panel-$version-windows-x64.zip
readonly setup=$work/out/qrp-counter-panel-$version-windows-x64-setup.exe
[[ $packages == "$zip"$'\n'"$setup" ]] ||
  { echo "FAILED: the packages made are: $packages"; exit 1; }

# Windows asks for administrator rights by the manifest, which wine does not heed.
grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup" ||
  { echo "FAILED: the installer's manifest does not run it as the user who starts it"; exit 1; }

bash "$here/../win32/wine_run.sh" --display --driver "$here/installer_wine.sh" "$work/wine" \
  "$setup" "$zip" "$describe" "$version"

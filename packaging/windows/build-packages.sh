#!/usr/bin/env bash
# Makes the Windows program's two packages from a built qrp-counter-panel.exe: the zip and the
# installer, both holding the same stripped program and README-Windows.txt. Prints their paths.
#
# Usage: build-packages.sh PROGRAM.exe VERSION OUT_DIR
set -euo pipefail

(($# == 3)) || { echo "usage: $0 PROGRAM.exe VERSION OUT_DIR" >&2; exit 2; }
readonly program=$1 version=$2
readonly here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$3"
readonly out=$(cd "$3" && pwd)
command -v makensis >/dev/null ||
  { echo "makensis is missing (scripts/install-deps.sh installs nsis)" >&2; exit 1; }

staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
x86_64-w64-mingw32-strip -o "$staging/qrp-counter-panel.exe" "$program"
# Windows' Notepad before 2018 shows only CR LF line ends.
sed 's/$/\r/' "$here/../README-Windows.txt" >"$staging/README-Windows.txt"

zip="$out/qrp-counter-panel-$version-windows-x64.zip"
rm -f "$zip"
(cd "$staging" && zip -q -X "$zip" qrp-counter-panel.exe README-Windows.txt)
echo "$zip"

# Windows wants four numbers where the project keeps two or three.
version_quad=$(echo "$version.0.0.0" | cut -d. -f1-4)
setup="$out/qrp-counter-panel-$version-windows-x64-setup.exe"
makensis -V2 -DVERSION="$version" -DVERSION_QUAD="$version_quad" -DSTAGING="$staging" \
  -DICON="$here/../../app/win32/qrp-counter-panel.ico" -DOUTFILE="$setup" "$here/installer.nsi" >&2
echo "$setup"

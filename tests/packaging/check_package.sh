#!/usr/bin/env bash
# Builds the .deb from this build tree and checks what a Debian 12 machine would get from it:
# the program, a valid menu entry, the icon and the documents in their places, a package that
# Debian's checker lintian passes, and dependencies apt can meet.
#
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
readonly build_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

cmake --install "$build_dir" --prefix "$work/stage" >/dev/null
for file in bin/qrp-counter-panel share/applications/qrp-counter-panel.desktop \
  share/icons/hicolor/scalable/apps/qrp-counter-panel.svg; do
  [[ -f $work/stage/$file ]] || fail "cmake --install left out $file"
done
# Hints are suggestions; errors and warnings make the entry invalid.
validation=$(desktop-file-validate "$work/stage/share/applications/qrp-counter-panel.desktop") ||
  fail "the desktop entry is not valid: $validation"
if grep -v ': hint: ' <<<"$validation" | grep -q .; then
  fail "the desktop entry is not valid: $validation"
fi

(cd "$build_dir" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(ls "$work"/deb/*.deb)
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/qrp-counter-panel ./usr/share/applications/qrp-counter-panel.desktop \
  ./usr/share/icons/hicolor/scalable/apps/qrp-counter-panel.svg \
  ./usr/share/doc/qrp-counter-panel/README.md ./usr/share/doc/qrp-counter-panel/copyright \
  ./usr/share/doc/qrp-counter-panel/changelog.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package does not hold $file"
done
# No errors and no warnings, but one: the program has no manual page yet (its --help says
# what a manual page would).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh installs it)"
lintian --fail-on error,warning --suppress-tags no-manual-page "$deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian finds fault with the package: $(tail -n 20 "$work/lintian.log")"
depends=$(dpkg-deb --field "$deb" Depends)
grep -q libqt6widgets6 <<<"$depends" || fail "Depends does not name Qt Widgets: $depends"
# The window's icon is drawn with Qt SVG.
grep -q libqt6svg6 <<<"$depends" || fail "Depends does not name Qt SVG: $depends"
# apt resolves the declared dependencies without installing anything.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt cannot install the package: $(tail -n 5 "$work/apt.log")"
echo "package $(basename "$deb") checked; Depends: $depends"

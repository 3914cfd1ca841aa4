#!/usr/bin/env bash
# Makes app/win32/qrp-counter-panel.ico, the Windows program's icon, from the project's SVG icon:
# each size drawn by rsvg-convert (Debian: librsvg2-bin) and stored as PNG in the .ico, as
# Windows reads icons since Vista. The .ico is committed; run this again after changing the SVG.
set -euo pipefail

if [[ $# -ne 0 ]]; then
  echo "Usage: scripts/make-windows-icon.sh" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt install librsvg2-bin" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 24 32 48 64 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" packaging/qrp-counter-panel.svg -o "$work/$size.png"
done
python3 - "$work" app/win32/qrp-counter-panel.ico "${sizes[@]}" <<'PYTHON'
import struct, sys
work, target, sizes = sys.argv[1], sys.argv[2], [int(size) for size in sys.argv[3:]]
images = [open("%s/%d.png" % (work, size), "rb").read() for size in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = len(header) + 16 * len(images)
entries = b""
for size, image in zip(sizes, images):
    # A width or height of 256 is stored as 0.
    entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(target, "wb") as icon:
    icon.write(header + entries + b"".join(images))
PYTHON
echo "app/win32/qrp-counter-panel.ico"

#!/usr/bin/env bash
# The Windows network-port tests under wine against ser2net on loopback, run by wine_run.sh
# --driver: ser2net_peer.py starts ser2net before a pty it plays, and the test program is told
# the ports in PANEL_SER2NET_TELNET and PANEL_SER2NET_RAW.
#
# Usage: network_port.sh TEST_PROGRAM.exe
set -euo pipefail

readonly program=$1 here=$(cd "$(dirname "$0")" && pwd)
[[ -x /usr/sbin/ser2net ]] || { echo "SKIPPED: ser2net is not installed"; exit 77; }
coproc peer { exec /usr/bin/python3 "$here/ser2net_peer.py"; }
trap 'kill "$peer_PID" 2>/dev/null || true' EXIT
read -r -t 20 _ telnet _ raw <&"${peer[0]}" || { echo "FAILED: ser2net did not start"; exit 1; }
PANEL_SER2NET_TELNET=$telnet PANEL_SER2NET_RAW=$raw "$PANEL_WINE" "$program"

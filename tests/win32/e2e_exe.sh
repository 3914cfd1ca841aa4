#!/usr/bin/env bash
# The built qrp-counter-panel.exe end to end, run by wine_run.sh --display --driver in its private
# /dev: the counter simulator takes over COM1's link, xdotool clicks Open Port and types "?" and
# Enter, then the display's caption (read through the Windows API), the readings log and what
# the simulator received are checked, a screenshot is kept, and Alt+F4 ends the program.
#
# Usage: e2e_exe.sh PANEL_EXE COUNTER_SIM READ_PANEL_EXE OUT_DIR
set -euo pipefail

readonly panel=$1 simulator=$2 reader=$3 out=$4
# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"

# COM1 is the peer's control port in the other tests; here its link is the simulator's pty.
start_simulator /dev/ttyPeer1
start_panel
open_port_and_see_a_reading

# The keys go to the window itself while the port is open.
xdotool type '?'
xdotool key Return
typed() { [[ $(tr '\n' ' ' <"$out/typed.txt" 2>/dev/null) == "63 13 " ]]; }
until_true 10 typed || fail "the simulator received $(tr '\n' ' ' <"$out/typed.txt" 2>/dev/null)"

import -window root "$out/screen.png"
close_panel
echo "display: $caption; screenshot: $out/screen.png"

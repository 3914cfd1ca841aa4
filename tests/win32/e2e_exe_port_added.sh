#!/usr/bin/env bash
# The built qrp-counter-panel.exe end to end with a port that comes after start-up, run by
# wine_run.sh --display --driver in its private /dev: COM7 is mapped to /dev/ttyPeer7, which does
# not exist when the program starts, so COM7 is not listed. Then the counter simulator makes
# that link, and the user picks "Refresh ports" from the port list's menu, picks COM7 from the
# list, clicks Open Port and sees a reading. The list and the display are read through the
# Windows API; a screenshot is kept.
#
# Usage: e2e_exe_port_added.sh PANEL_EXE COUNTER_SIM READ_PANEL_EXE OUT_DIR
set -euo pipefail

readonly panel=$1 simulator=$2 reader=$3 out=$4
# shellcheck source=e2e_common.sh
source "$(dirname "$0")/e2e_common.sh"

# A port mapped in the registry is a device of wine's own from its start, which opens whether its
# node is there or not; a dosdevices link alone is followed at each open, as a port that comes
# and goes. Wine's QueryDosDevice does not name such a port, so a second refresh would drop it:
# one refresh is asked for.
readonly mapping=$WINEPREFIX/dosdevices/com7
ln -sfn /dev/ttyPeer7 "$mapping"
trap 'cleanup; rm -f "$mapping"' EXIT

# The list's middle and its entries' height, at 96 dpi in the client area.
readonly list_x=396 list_y=107 list_bottom=118 entry_height=13

start_panel
ports=$(read_panel ports)
[[ -n $ports && $ports != *COM7* ]] || fail "at start the list is: $ports"

start_simulator /dev/ttyPeer7
# popup_shown menu|dropped
popup_shown() { read_panel popups | grep -qx "$1"; }
# The menu opens with its corner at the click; its one entry just below and to the right. A
# right-click made before wine takes the window's input is made again.
for ((clicks = 1; ; ++clicks)); do
  xdotool mousemove --window "$window" "$list_x" "$list_y" click 3
  until_true 4 popup_shown menu && break
  ((clicks < 8)) || fail "the port list's menu did not open"
done
xdotool mousemove --window "$window" $((list_x + 20)) $((list_y + 9)) click 1
listed() { ports=$(read_panel ports) && [[ $ports == *COM7* ]]; }
until_true 4 listed || fail "after Refresh ports the list is: $ports"
[[ $(grep -c '^\*' <<<"$ports") == 1 && $(grep '^\*' <<<"$ports") != *COM7* ]] ||
  fail "the selection did not stay where it was: $ports"

# Dropped down, the list shows its entries below the field.
index=$(grep -n 'COM7$' <<<"$ports" | cut -d: -f1)
xdotool mousemove --window "$window" "$list_x" "$list_y" click 1
until_true 4 popup_shown dropped || fail "the port list did not drop down"
xdotool mousemove --window "$window" "$list_x" \
  $((list_bottom + (index - 1) * entry_height + entry_height / 2)) click 1
picked() { ports=$(read_panel ports) && grep -qx '\* COM7' <<<"$ports"; }
until_true 4 picked || fail "COM7 is not selected after picking it: $ports"

open_port_and_see_a_reading
import -window root "$out/screen.png"
close_panel
echo "display: $caption; screenshot: $out/screen.png"

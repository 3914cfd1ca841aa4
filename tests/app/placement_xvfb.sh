#!/usr/bin/env bash
# Where the drift chart opens on a small screen: started with --chart, the panel centred, the
# chart lies on the screen, over the panel and not under it, at the side where it covers the
# least of the panel (worked out here again from the two windows' geometry).
#
# Usage: placement_xvfb.sh PROGRAM WIDTHxHEIGHT OUTPUT_DIR
# Leaves OUTPUT_DIR/placement-WIDTHxHEIGHT.png. Exits 77 (skipped) where there is no private /dev.
set -euo pipefail

readonly program=$1 screen=$2 output_dir=$3
readonly tools_dir=$(dirname "$0")/../../tools
source "$(dirname "$0")/xvfb_session.sh"

start_xvfb "$screen"
"$tools_dir/private-dev.sh" /dev/qrp-panel-not-plugged-in "$program" --chart \
  >"$work/program.log" 2>&1 &
pids+=("$!")
# Not find_window: the chart may cover the lamp it looks at.
window=$(timeout 20 xdotool search --sync --onlyvisible --name "$title" | head -n 1) ||
  fail "the panel did not appear; program output: $(cat "$work/program.log")"
chart=$(timeout 10 xdotool search --sync --onlyvisible --name '^Drift chart' | head -n 1) ||
  fail "the chart did not open; program output: $(cat "$work/program.log")"

# geometry WINDOW: "left top right bottom" of the window on the screen.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $((X + WIDTH)) $((Y + HEIGHT))"
}
# overlap L T R B L T R B: the area two boxes share.
overlap() {
  local width=$(($(min "$3" "$7") - $(max "$1" "$5"))) height=$(($(min "$4" "$8") - $(max "$2" "$6")))
  ((width > 0 && height > 0)) && echo $((width * height)) || echo 0
}
min() { echo $(($1 < $2 ? $1 : $2)); }
max() { echo $(($1 > $2 ? $1 : $2)); }
clamp() { max "$2" "$(min "$1" "$3")"; }

read -r screen_width screen_height < <(xdotool getdisplaygeometry)
read -r pl pt pr pb < <(geometry "$window")
read -r cl ct cr cb < <(geometry "$chart")
width=$((cr - cl)) height=$((cb - ct))
((cl >= 0 && ct >= 0 && cr <= screen_width && cb <= screen_height)) ||
  fail "the chart ($cl $ct $cr $cb) is not on the $screen screen"

# Right of, left of, below and above the panel, each moved onto the screen.
least=
for side in "$pr $pt" "$((pl - width)) $pt" "$pl $pb" "$pl $((pt - height))"; do
  read -r x y <<<"$side"
  x=$(clamp "$x" 0 $((screen_width - width)))
  y=$(clamp "$y" 0 $((screen_height - height)))
  covered=$(overlap "$x" "$y" $((x + width)) $((y + height)) "$pl" "$pt" "$pr" "$pb")
  [[ -z $least ]] || ((covered < least)) && least=$covered
done
covered=$(overlap "$cl" "$ct" "$cr" "$cb" "$pl" "$pt" "$pr" "$pb")
((covered == least)) ||
  fail "the chart covers $covered pixels of the panel where $least would do (panel $pl $pt $pr $pb, chart $cl $ct $cr $cb)"

# The root's children as xwininfo lists them, top to bottom: the chart above the panel.
stacking=$(xwininfo -root -children | grep -oE '^ +0x[0-9a-f]+' | tr -d ' ')
panel_at=$(grep -nx "$(printf '0x%x' "$window")" <<<"$stacking" | cut -d: -f1)
chart_at=$(grep -nx "$(printf '0x%x' "$chart")" <<<"$stacking" | cut -d: -f1)
[[ -n $panel_at && -n $chart_at ]] || fail "the windows are not among the root's children"
((chart_at < panel_at)) || fail "the chart opened under the panel (panel $panel_at, chart $chart_at in $(echo $stacking))"

mkdir -p "$output_dir"
import -window root "$output_dir/placement-$screen.png"
echo "panel $pl $pt $pr $pb, chart $cl $ct $cr $cb, covering $covered pixels of the panel"

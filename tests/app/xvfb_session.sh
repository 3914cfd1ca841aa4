# Sourced by the tests that drive the real panel under Xvfb: skipping and failing, waiting, the X
# server, and looking at and clicking the panel's window. The panel runs with a private /dev
# (tools/private-dev.sh), so it never sees the machine's own serial ports.

readonly skipped=77
# A regular expression: the window title up to its version.
readonly title="^QRP Frequency counter with one 7 segments led display "
# The middles of the controls, from the window's layout.
readonly open_port=(398 142) close_port=(399 180) port_open_lamp=(359 38)
readonly lamp_off=808080 lamp_on=FFFF00

skip() {
  echo "SKIPPED: $*"
  exit "$skipped"
}

fail() {
  echo "FAILED: $*"
  exit 1
}

if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  skip "no user namespace here, so no private /dev for the panel"
fi
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

work=$(mktemp -d)
# Processes to stop at the end, in this order.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND until it succeeds or SECONDS pass.
wait_for() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.1
  done
}

has_lines() { [[ -s $1 && $(wc -l <"$1") -ge $2 ]]; }

# start_xvfb [WIDTHxHEIGHT]: an X server on a free display, which it picks and reports itself;
# its screen 1024x768 unless told otherwise.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids=("$!" "${pids[@]}")
  wait_for 20 "Xvfb to start" has_lines "$work/display" 1
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# find_window LOG: sets window to the panel's window once it is drawn; LOG is the program's
# output, shown when it does not come.
find_window() {
  window=$(timeout 20 xdotool search --sync --name "$title" | head -n 1) ||
    fail "the window did not appear; program output: $(cat "$1")"
  wait_for 10 "the window to be drawn" pixel_is "${port_open_lamp[@]}" "$lamp_off"
}

# pixel_is X Y RRGGBB: whether the window's pixel at X, Y has that colour now.
pixel_is() {
  import -window "$window" "$work/shot.png" 2>/dev/null &&
    [[ $(convert "$work/shot.png" -crop "1x1+$1+$2" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}') == "#$3" ]]
}

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

press_open_port() {
  click "${open_port[@]}"
  wait_for 10 "the Port Open lamp to light" pixel_is "${port_open_lamp[@]}" "$lamp_on"
}

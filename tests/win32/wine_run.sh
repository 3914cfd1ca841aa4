#!/usr/bin/env bash
# Runs one Windows test program under wine, with a Linux peer (com_peer.py) playing the serial
# devices on pseudo-terminals mapped as COM1 (the peer's control port), COM2, COM3, COM4 and COM10.
# Everything runs in a private mount namespace whose /dev holds only a few harmless nodes and
# the peer's pty links, so no COM port can reach a real serial device whatever wine maps.
#
# Usage: wine_run.sh [--display] [--driver SCRIPT] WORK_DIR PROGRAM [ARGUMENTS...]
# --display starts an Xvfb of the run's own (outside the namespace, which replaces only /dev) for
# programs that make windows. --driver runs SCRIPT PROGRAM ARGUMENTS... in the namespace instead
# of PROGRAM, with PANEL_WINE, PANEL_WINESERVER and PANEL_WINE_SHIM saying how to start (and wait
# for) wine there. The wine prefix lives in WORK_DIR and is made on first use. Exits 77
# (skipped) where wine or the namespace cannot be had; otherwise with the program's exit code.
set -euo pipefail

readonly skipped=77
readonly here=$(cd "$(dirname "$0")" && pwd)
readonly ports=1,2,3,4,10

skip() {
  echo "SKIPPED: $*"
  exit "$skipped"
}

if [[ ${1-} == --in-namespace ]]; then
  shift
  readonly work=$1 wine=$2 wineserver=$3 program=$4
  shift 4
  mount -t tmpfs -o mode=755 wine-test-dev "$work/dev"
  mkdir "$work/dev/pts" "$work/dev/shm"
  mount --bind /dev/pts "$work/dev/pts"
  mount -t tmpfs -o mode=1777 wine-test-shm "$work/dev/shm"
  for node in null zero random urandom tty; do
    touch "$work/dev/$node"
    mount --bind "/dev/$node" "$work/dev/$node"
  done
  ln -s pts/ptmx "$work/dev/ptmx"
  mount --move "$work/dev" /dev

  export WINEPREFIX=$work/prefix WINEDEBUG=${PANEL_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" \
    DISPLAY=${PANEL_WINE_DISPLAY-}
  peer_pid=
  cleanup() {
    "$wineserver" -k 2>/dev/null || true
    [[ -n $peer_pid ]] && kill "$peer_pid" 2>/dev/null || true
  }
  trap cleanup EXIT
  /usr/bin/python3 "$here/com_peer.py" /dev "$ports" >"$work/peer.out" 2>"$work/peer.log" &
  peer_pid=$!
  for _ in $(seq 100); do
    grep -q ready "$work/peer.out" 2>/dev/null && break
    kill -0 "$peer_pid" 2>/dev/null || { cat "$work/peer.log"; exit 1; }
    sleep 0.1
  done
  if [[ ! -f $WINEPREFIX/.ports-mapped ]]; then
    "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
    for number in ${ports//,/ }; do
      "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$number" /d "/dev/ttyPeer$number" /f \
        >>"$work/wineboot.log" 2>&1
    done
    "$wineserver" -w
    touch "$WINEPREFIX/.ports-mapped"
  fi
  if [[ ! -f $WINEPREFIX/.window-tests-unmanaged ]]; then
    # The window tests make and destroy a window per case. Unmanaged (wine draws the frame), a
    # window is not waited for, seconds each time, to be withdrawn by a window manager that
    # Xvfb does not have.
    "$wine" reg add 'HKCU\Software\Wine\AppDefaults\window_win32_tests.exe\X11 Driver' \
      /v Managed /d N /f >>"$work/wineboot.log" 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.window-tests-unmanaged"
  fi
  status=0
  if [[ -n ${PANEL_WINE_DRIVER-} ]]; then
    PANEL_WINE=$wine PANEL_WINESERVER=$wineserver PANEL_WINE_SHIM=$work/pty_modem_shim.so \
      "$PANEL_WINE_DRIVER" "$program" "$@" || status=$?
  else
    LD_PRELOAD=$work/pty_modem_shim.so "$wine" "$program" "$@" || status=$?
  fi
  exit "$status"
fi

display=
if [[ ${1-} == --display ]]; then
  display=yes
  shift
fi
if [[ ${1-} == --driver ]]; then
  export PANEL_WINE_DRIVER=$2
  shift 2
fi
(($# >= 2)) || { echo "usage: $0 [--display] WORK_DIR PROGRAM [ARGUMENTS...]" >&2; exit 2; }
work=$(mkdir -p "$1" && cd "$1" && pwd)
program=$2
shift 2

wine=$(command -v wine64 || true)
[[ -n $wine ]] || wine=/usr/lib/wine/wine64
[[ -x $wine ]] || skip "wine64 is not installed"
wineserver=$(command -v wineserver || true)
[[ -n $wineserver ]] || wineserver=/usr/lib/wine/wineserver
[[ $(id -u) -eq 0 ]] || skip "needs root to give wine a private /dev without serial devices"
unshare --mount --propagation private true 2>/dev/null || skip "unshare --mount is not possible here"

# The modem shim answers the modem-line and line-counter requests wine's serial code makes, which
# a pseudo-terminal refuses; it is built here, for Linux, since the build beside is for Windows.
readonly shim=$here/../../support/PtyModemShim
if [[ ! -f $work/pty_modem_shim.so || $shim.c -nt $work/pty_modem_shim.so ||
  $shim.h -nt $work/pty_modem_shim.so ]]; then
  cc -shared -fPIC -O2 -Wall -Wextra -pthread -o "$work/pty_modem_shim.so" "$shim.c" -ldl
fi
mkdir -p "$work/dev"
# One run at a time per prefix: the peer's ports and the prefix are shared.
exec 9>"$work/lock"
flock 9
if [[ -n $display ]]; then
  command -v Xvfb >/dev/null || skip "Xvfb is not installed"
  rm -f "$work/display"
  Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp 7>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; exit 1; }
    sleep 0.1
  done
  PANEL_WINE_DISPLAY=:$(head -n1 "$work/display")
  export PANEL_WINE_DISPLAY
  status=0
  unshare --mount --propagation private -- "$0" --in-namespace "$work" "$wine" "$wineserver" \
    "$program" "$@" || status=$?
  exit "$status"
fi
exec unshare --mount --propagation private -- "$0" --in-namespace "$work" "$wine" "$wineserver" \
  "$program" "$@"

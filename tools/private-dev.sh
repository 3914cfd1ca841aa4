#!/usr/bin/env bash
# Runs PROGRAM in a private mount namespace whose /dev holds only the basics (null, zero, full,
# random, urandom, ptmx, pts, shm, fd and the standard streams) and ttyUSB0, a link to PORT, and
# whose sysfs tty class shows that one serial device. The program sees that one serial port and
# none of the machine's. An unprivileged user namespace
# is enough (Debian 12 allows them), and PROGRAM keeps this script's process ID.
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: tools/private-dev.sh PORT PROGRAM [ARGUMENT]...
Runs PROGRAM with a private /dev whose only serial port is /dev/ttyUSB0, a link to PORT (a
pseudo-terminal such as counter-sim's); the machine's own serial ports are not there.
TEXT
}

if [[ $# -eq 1 && $1 == --help ]]; then
  usage
  exit 0
elif [[ $# -lt 2 ]]; then
  usage >&2
  exit 2
fi

if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  echo "private-dev.sh: cannot make a private /dev here: user namespaces are not allowed" \
    "(on Debian: sudo sysctl kernel.unprivileged_userns_clone=1)" >&2
  exit 1
fi

# Inside the namespace: build the new /dev on a tmpfs in a scratch folder, lay it over /dev,
# drop the scratch folder, and become PROGRAM.
exec unshare --user --map-root-user --mount -- bash -c '
  set -e
  port=$1
  shift
  dev=$(mktemp -d)
  mount -t tmpfs -o mode=755 private-dev "$dev"
  for node in null zero full random urandom ptmx; do
    touch "$dev/$node"
    mount --bind "/dev/$node" "$dev/$node"
  done
  mkdir "$dev/pts" "$dev/shm"
  mount --bind /dev/pts "$dev/pts"
  mount -t tmpfs -o mode=1777 private-shm "$dev/shm"
  ln -s /proc/self/fd "$dev/fd"
  ln -s /proc/self/fd/0 "$dev/stdin"
  ln -s /proc/self/fd/1 "$dev/stdout"
  ln -s /proc/self/fd/2 "$dev/stderr"
  ln -s "$port" "$dev/ttyUSB0"
  mount --rbind "$dev" /dev
  umount --lazy "$dev"
  rmdir "$dev"
  # Discovery asks sysfs which ttys are serial devices: it knows of ttyUSB0 alone.
  mount -t tmpfs -o mode=755 private-tty /sys/class/tty
  mkdir -p /sys/class/tty/ttyUSB0/device
  exec "$@"
' private-dev "$@"

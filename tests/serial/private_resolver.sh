#!/usr/bin/env bash
# Runs a test program in a private network and mount namespace whose resolver asks a name server
# on 127.0.0.1:53 (which the program plays) and waits 30 s for its answer, and whose /etc/hosts
# knows localhost alone. The machine's own name servers are never asked. Exits 77 (skipped)
# where the namespaces cannot be had; otherwise with the program's exit code.
#
# Usage: private_resolver.sh PROGRAM [ARGUMENTS...]
set -euo pipefail

if [[ ${1-} == --in-namespace ]]; then
  shift
  ip link set lo up
  etc=$(mktemp -d)
  trap 'rm -rf "$etc"' EXIT
  printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$etc/resolv.conf"
  printf '127.0.0.1 localhost\n' >"$etc/hosts"
  printf 'hosts: files dns\n' >"$etc/nsswitch.conf"
  for file in resolv.conf hosts nsswitch.conf; do
    mount --bind "$etc/$file" "/etc/$file"
  done
  status=0
  PANEL_PRIVATE_RESOLVER=1 "$@" || status=$?
  exit "$status"
fi

(($# >= 1)) || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
if [[ $(id -u) -ne 0 ]] || ! unshare --mount --net --propagation private true 2>/dev/null; then
  echo "SKIPPED: needs root for a private network and mount namespace"
  exit 77
fi
exec unshare --mount --net --propagation private -- "$0" --in-namespace "$@"

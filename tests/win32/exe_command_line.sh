#!/usr/bin/env bash
# The built qrp-counter-panel.exe's command line under wine with no display, run by wine_run.sh
# --driver: with its standard output or error redirected, --version and a refusal are written
# there (with CR LF, the system's line ends) instead of a box, and the status is 0 or 2.
#
# Usage: exe_command_line.sh PANEL_EXE VERSION
set -euo pipefail

readonly panel=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# run ARGUMENT...: the program's status, its output and errors in $work without the CRs.
run() {
  status=0
  "$PANEL_WINE" "$panel" "$@" >"$work/stdout.crlf" 2>"$work/stderr.crlf" || status=$?
  tr -d '\r' <"$work/stdout.crlf" >"$work/stdout"
  tr -d '\r' <"$work/stderr.crlf" >"$work/stderr"
}

run --version
((status == 0)) || fail "--version ended with $status"
[[ $(cat "$work/stdout") == "qrp-counter-panel $version" ]] ||
  fail "--version said '$(cat "$work/stdout")'"
grep -q $'\r$' "$work/stdout.crlf" || fail "--version's line does not end in CR LF"

run --help
((status == 0)) || fail "--help ended with $status"
grep -q '^Usage: qrp-counter-panel' "$work/stdout" || fail "--help printed no usage"

run --bogus
((status == 2)) || fail "--bogus ended with $status"
[[ -s $work/stdout ]] && fail "--bogus printed on standard output: $(cat "$work/stdout")"
[[ $(head -n 1 "$work/stderr") == "qrp-counter-panel: unknown option --bogus" ]] ||
  fail "--bogus said '$(head -n 1 "$work/stderr")'"
grep -q '^Usage: qrp-counter-panel' "$work/stderr" || fail "--bogus printed no usage"
echo "PASSED: --version, --help and --bogus on the standard streams with statuses 0, 0 and 2"

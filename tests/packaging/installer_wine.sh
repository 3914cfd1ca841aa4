#!/usr/bin/env bash
# The Windows installer under wine, run by wine_run.sh --display --driver in a fresh prefix.
# Silent installs (/S) put the program, its README, the uninstaller, the Start-menu shortcut
# (with /DESKTOP the desktop one too) and the entry of Apps & features in place; the installed
# program starts and shows its window; while it runs, an install over it and the uninstaller
# fail and change nothing; the uninstaller's quiet command, as Apps & features gives it, then
# leaves the prefix as it was before the install, but for the files the user put in the
# program's folder and the folders that were there before.
#
# Usage: installer_wine.sh SETUP.exe ZIP DESCRIBE_FILE.exe VERSION
set -euo pipefail
readonly setup=$1 zip=$2 describe=$3 version=$4
readonly name="QRP Frequency Counter"
readonly key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\qrp-counter-panel'

scratch=$(mktemp -d)
panel_pid=
cleanup() {
  [[ -n $panel_pid ]] && kill "$panel_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  exit 1
}

# Shortcuts stay in the prefix: no Linux menu entries by winemenubuilder, and the profile's
# folders that wine links to the home folder (the desktop among them) become the prefix's own.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
profile=$WINEPREFIX/drive_c/users/$(id -un)
for folder in "$profile"/*; do
  if [[ -L $folder ]]; then
    rm "$folder"
    mkdir "$folder"
  fi
done

# win PROGRAM ARGUMENT...: what a Windows program prints, without the CRs.
win() { "$PANEL_WINE" "$@" 2>/dev/null | tr -d '\r'; }
unix_path() { win winepath -u "$1"; }
programs="$(win cmd /c echo %LOCALAPPDATA%)\\Programs"
start_menu="$(win cmd /c echo %APPDATA%)\\Microsoft\\Windows\\Start Menu\\Programs"
desktop="$(win cmd /c echo %USERPROFILE%)\\Desktop"

# The prefix's files, and the registry's lines that name the program (wine writes its registry
# files when its server ends, which -w waits for). Left out: the copy of itself that the
# uninstaller runs from in Temp (~nsu*.tmp), which it cannot remove while it runs.
snapshot() {
  "$PANEL_WINESERVER" -w
  find "$WINEPREFIX/drive_c" | grep -v '/Temp/~nsu[^/]*\.tmp' | sort
  grep -i -e qrp-counter-panel -e "$name" "$WINEPREFIX"/*.reg || true
}

# The uninstall entry's values, one "name type data" a line, sorted by name.
entry() { win reg query "$key" | sed -n 's/^    \(\S*\)    \(\S*\)    \(.*\)$/\1 \2 \3/p' | sort; }

# check_shortcut LINK FOLDER: LINK starts the program in FOLDER, in that folder.
check_shortcut() {
  [[ -f $(unix_path "$1") ]] || fail "there is no shortcut $1"
  local facts
  facts=$(win "$describe" shortcut "$1")
  grep -qxF "target=$2\\qrp-counter-panel.exe" <<<"$facts" || fail "$1 is: $facts"
  grep -qxF "start_in=$2" <<<"$facts" || fail "$1 is: $facts"
}

# check_version FILE NAME=VALUE...: the strings of FILE's version resource.
check_version() {
  local file=$1 facts
  shift
  facts=$(win "$describe" version "$file")
  for expected in "$@"; do
    grep -qxF "$expected" <<<"$facts" || fail "$file's version resource lacks $expected: $facts"
  done
}

# install FOLDER DESKTOP(yes|no) ARGUMENT...: a silent install with ARGUMENTS, and what it should
# have put in place for the program's FOLDER.
install() {
  local folder=$1 desktop_wanted=$2 status=0
  shift 2
  "$PANEL_WINE" "$setup" /S "$@" 2>/dev/null || status=$?
  ((status == 0)) || fail "the install with $* ended with $status"
  local unix_folder
  unix_folder=$(unix_path "$folder")
  # The same program and README as in the zip.
  for file in qrp-counter-panel.exe README-Windows.txt; do
    unzip -p "$zip" "$file" | cmp -s - "$unix_folder/$file" ||
      fail "$folder\\$file is not the zip's"
  done
  [[ -f $unix_folder/uninstall.exe ]] || fail "there is no $folder\\uninstall.exe"
  check_shortcut "$start_menu\\$name.lnk" "$folder"
  if [[ $desktop_wanted == yes ]]; then
    check_shortcut "$desktop\\$name.lnk" "$folder"
  elif [[ -e $(unix_path "$desktop\\$name.lnk") ]]; then
    fail "the install with $* made a desktop shortcut"
  fi
  local bytes
  bytes=$(cat "$unix_folder"/* | wc -c)
  local expected
  expected=$(sort <<ENTRY
DisplayName REG_SZ $name
DisplayVersion REG_SZ $version
DisplayIcon REG_SZ $folder\\qrp-counter-panel.exe,0
Publisher REG_SZ QRP counter panel developers
InstallLocation REG_SZ $folder
UninstallString REG_SZ "$folder\\uninstall.exe"
QuietUninstallString REG_SZ "$folder\\uninstall.exe" /S
NoModify REG_DWORD 0x1
NoRepair REG_DWORD 0x1
EstimatedSize REG_DWORD $(printf '0x%x' $((bytes / 1024)))
ENTRY
  )
  # The uninstaller's own note of the folders it may take away again.
  [[ $(entry | grep -v '^OutermostFolderMade ') == "$expected" ]] ||
    fail "the uninstall entry is:"$'\n'"$(entry)"$'\n'"not:"$'\n'"$expected"
}

# The quiet uninstall as Apps & features starts it, waited for to the end of the copy of itself
# that it hands the work to.
uninstall() {
  local command
  command=$(entry | sed -n 's/^QuietUninstallString REG_SZ //p')
  [[ $command =~ ^\"([^\"]+)\"\ /S$ ]] || fail "the quiet uninstall is '$command'"
  local status=0
  "$PANEL_WINE" "${BASH_REMATCH[1]}" /S 2>/dev/null || status=$?
  ((status == 0)) || fail "the uninstall ended with $status"
  "$PANEL_WINESERVER" -w
}

# unchanged SNAPSHOT WHAT: the prefix is as SNAPSHOT shows it, or WHAT changed it.
unchanged() {
  local now
  now=$(snapshot)
  [[ $now == "$1" ]] || fail "$2 changed the prefix:"$'\n'"$(diff <(echo "$1") <(echo "$now"))"
}

before=$(snapshot)
check_version "$(win winepath -w "$setup")" "ProductName=$name" "ProductVersion=$version" \
  "FileDescription=$name $version setup" "CompanyName=QRP counter panel developers"

# Into the default folder, whose parent a fresh profile lacks; a second install over the first,
# as an update is, keeps the note that the parent was made.
folder="$programs\\$name"
install "$folder" no
install "$folder" no
installed=$(snapshot)
[[ $installed != "$before" ]] || fail "the snapshot does not see the install"
check_version "$folder\\qrp-counter-panel.exe" "ProductName=$name" "ProductVersion=$version"

# The installed program starts and shows its window; while it runs, an install over it and the
# uninstaller (run in place, so that its status is the run's) fail and change nothing.
LD_PRELOAD=$PANEL_WINE_SHIM "$PANEL_WINE" "$(unix_path "$folder\\qrp-counter-panel.exe")" \
  >/dev/null 2>&1 &
panel_pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^QRP Frequency counter' >/dev/null ||
  fail "the installed program showed no window"
status=0
"$PANEL_WINE" "$setup" /S 2>/dev/null || status=$?
((status == 2)) || fail "the install over the running program ended with $status, not 2"
# _?= must reach it unquoted, spaces and all, which only a batch file's line does.
printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$folder" "$folder" \
  >"$scratch/uninstall-in-place.bat"
status=0
"$PANEL_WINE" cmd /c "$(win winepath -w "$scratch/uninstall-in-place.bat")" >/dev/null 2>&1 ||
  status=$?
((status == 2)) || fail "the uninstall beside the running program ended with $status, not 2;" \
  "the folder holds: $(ls "$(unix_path "$folder")");" \
  "the program $(kill -0 "$panel_pid" && echo runs)"
win taskkill /im qrp-counter-panel.exe >/dev/null
status=0
wait "$panel_pid" || status=$?
panel_pid=
((status == 0)) || fail "the program ended with $status when asked to close"
unchanged "$installed" "the install and the uninstall refused while the program ran"

uninstall
unchanged "$before" "the install into $folder and its uninstall"

# Into a folder of the user's choice below one that was there before, with a desktop shortcut:
# the folder below goes, the one that was there stays.
mkdir "$WINEPREFIX/drive_c/Tools"
before=$(snapshot)
install 'C:\Tools\Panel' yes /DESKTOP '/D=C:\Tools\Panel'
uninstall
unchanged "$before" "the install into C:\\Tools\\Panel and its uninstall"
rmdir "$WINEPREFIX/drive_c/Tools"

# A file of the user's own in the program's folder stays, and so does the folder.
before=$(snapshot)
install 'C:\Panel' no '/D=C:\Panel'
echo "2026-01-01T00:00:00.000+00:00,7030000" >"$WINEPREFIX/drive_c/Panel/readings.csv"
uninstall
[[ $(ls -A "$WINEPREFIX/drive_c/Panel") == readings.csv ]] ||
  fail "C:\\Panel holds after the uninstall: $(ls -A "$WINEPREFIX/drive_c/Panel")"
rm "$WINEPREFIX/drive_c/Panel/readings.csv"
rmdir "$WINEPREFIX/drive_c/Panel"
unchanged "$before" "the install into C:\\Panel and its uninstall"

echo "PASSED: installs into the default folder, C:\\Tools\\Panel and C:\\Panel, the program's"
echo "window, an install and an uninstall refused while it ran, and uninstalls that left only"
echo "what was not theirs"

#!/usr/bin/env bash
# The Windows program is one file: every DLL it imports is one that Windows ships.
# Usage: check_imports.sh PROGRAM.exe
set -euo pipefail

readonly shipped=" ADVAPI32.dll COMCTL32.dll comdlg32.dll GDI32.dll KERNEL32.dll MSIMG32.dll msvcrt.dll ole32.dll OLEACC.dll OLEAUT32.dll SETUPAPI.dll SHELL32.dll USER32.dll WS2_32.dll "
status=0
while read -r dll; do
  if [[ $shipped != *" $dll "* ]]; then
    echo "imports $dll, which Windows does not ship"
    status=1
  fi
done < <(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p')
exit "$status"

#!/usr/bin/env bash
# Lists the DLLs each cross-built .exe imports and fails when one is not part
# of Windows itself (a GCC runtime DLL would mean the static link broke).
# Usage: scripts/check-windows-imports.sh [build dir]
set -euo pipefail
build=${1:-build/windows}
# Windows' own DLLs, in lower case.
allowed='^(kernel32|user32|gdi32|comctl32|advapi32|shell32|ole32|oleaut32|ws2_32|winhttp|iphlpapi|wlanapi|crypt32|bcrypt|dnsapi|rpcrt4|secur32|userenv|version|msvcrt|ucrtbase|api-ms-win-.*)\.dll$'
mapfile -t exes < <(find "$build" -name '*.exe' -not -path '*/wineprefix/*' -not -path '*/CMakeFiles/*' | sort)
[ ${#exes[@]} -gt 0 ] || { echo "check-windows-imports: no .exe under $build"; exit 1; }
bad=0
for exe in "${exes[@]}"; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  echo "$(basename "$exe"): $(echo $dlls)"
  while read -r dll; do
    [[ -z $dll || $dll =~ $allowed ]] || { echo "  not a Windows DLL: $dll"; bad=1; }
  done <<<"$dlls"
done
exit $bad

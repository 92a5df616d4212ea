#!/bin/sh
# osreg writes a fixture registry under a temporary root, and its dump shows the keys and values.
set -e
osreg="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export CABINET_ROOT="$root"
"$osreg" set 'Software\Tavren Games\Tolvar\coin audits\CREDITS_AUD' @ dword 5
"$osreg" set 'Software\Tavren Games\Tolvar\WATCHDOGS' count binary 03
"$osreg" set 'Software\Tavren Games\Tolvar\Games\Default Game' @ sz snow
"$osreg" set 'Software\Tavren Games\Tolvar\Games\Junk' @ sz gone
"$osreg" delete 'Software\Tavren Games\Tolvar\Games\Junk'
! "$osreg" set 'Software\X' v dword 12x 2>/dev/null
out=$("$osreg" dump)
echo "$out"
for expect in \
  'HKEY_LOCAL_MACHINE\Software\Tavren Games\Tolvar\coin audits\CREDITS_AUD' \
  '  @ = REG_DWORD 0x00000005 (5)' \
  '  "count" = REG_BINARY 03' \
  'HKEY_LOCAL_MACHINE\Software\Tavren Games\Tolvar\Games\Default Game' \
  '  @ = REG_SZ "snow"'; do
  printf '%s\n' "$out" | grep -qxF "$expect" || { echo "missing: $expect"; exit 1; }
done
printf '%s\n' "$out" | grep -q 'Junk' && { echo "deleted key still listed"; exit 1; }
printf '%s\n' "$out" | grep -q 'Software\\X' && { echo "refused value written"; exit 1; }
exit 0

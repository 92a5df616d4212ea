#!/bin/sh
# A Clear ALL whose game images could not be written (the diagnostics' registry part done, the
# game's part owed) on the sample cabinet: the game run alone while its images still cannot be
# written counts on the cleared image and says its failed write once; once they can be, the game
# alone finishes the clear at its start and counts on, and tolvar's next start clears nothing
# counted after the clear.
# Arguments: tolvar snow mkdata osreg coins-script work-folder
set -e
TOLVAR=$1 SNOW=$2 MKDATA=$3 OSREG=$4 COINS=$5 DIR=$6
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
GAME="$DIR/cab/Tavren Games/Snow"
fail() { echo "$1"; shift; for f in "$@"; do echo "== $f"; cat "$f"; done; exit 1; }
# Audit 32's word as the image holds it (a reader through vemko would pay what the image is owed).
audit32() { od -An -tu4 -j256 -N4 "$GAME/cmos1.dat" | tr -d ' '; }
game() { (cd "$GAME" && timeout 120 "$SNOW" --headless --frames 720 --script "$COINS") > /dev/null 2> "$DIR/$1.err"; }
# Every unwritable name the writers use first (root ignores a folder's mode).
block() { for n in cmos1.tmp cmos1.dat.new cmos2.dat.new cmos3.dat.new; do mkdir -p "$GAME/$n"; done; }
unblock() { for n in cmos1.tmp cmos1.dat.new cmos2.dat.new cmos3.dat.new; do rmdir "$GAME/$n"; done; }

game before
[ "$(audit32)" = 8 ] || fail "the paid start counted $(audit32), not 8" "$DIR/before.err"
AUDITS=$(grep -a '^audits ' "$GAME/audits.fmt" | head -1 | tr -d '\r' | cut -d' ' -f2)
block
CABINET_ROOT="$DIR/cab" "$OSREG" set 'Software\Tavren Games\Tolvar\clear all' '\Tavren Games\Snow' dword "$AUDITS"
game blocked
[ "$(audit32)" = 8 ] || fail "the image that cannot be written changed: $(audit32)" "$DIR/blocked.err"
grep -q "vemko: Clear ALL was cut short: the game's audits are cleared now" "$DIR/blocked.err" ||
  fail "the game did not clear the images it took" "$DIR/blocked.err"
[ "$(grep -c 'vemko: cannot create' "$DIR/blocked.err")" = 1 ] || fail "the failed write not said once" "$DIR/blocked.err"
unblock
game alone
grep -q "Clear ALL was cut short: the games' audits are cleared now" "$DIR/alone.err" ||
  fail "the game alone did not finish the clear" "$DIR/alone.err"
[ "$(audit32)" = 8 ] || fail "after the clear the game counted $(audit32), not 8" "$DIR/alone.err"
SNOW_OPTIONS="--headless --frames 60" timeout 120 "$TOLVAR" "$DIR/cab" --headless --once > "$DIR/tolvar.out" 2> "$DIR/tolvar.err" ||
  fail "tolvar ended with $?" "$DIR/tolvar.err"
[ "$(audit32)" = 8 ] || fail "tolvar's start cleared counts made after the clear: $(audit32)" "$DIR/tolvar.err"
! grep -q "Clear ALL" "$DIR/tolvar.err" || fail "tolvar finished a clear already done" "$DIR/tolvar.err"
echo "the clear waited for the images and kept the counts after it"

#!/bin/sh
# A Clear ALL whose game images could not be written (the diagnostics' registry part done, the
# game's part owed) on the sample cabinet: the game run alone while its folder still cannot be
# written counts on the cleared image, names the image it cannot write once and says nothing
# cleared (on the terminal and in sane.log), and under tolvar what waits is said once; once it can be, the game alone finishes the clear at its start and counts on, and
# tolvar's next start clears nothing counted after the clear. The game's own image write ends
# its part when only the others' writes fail, which sane.log says once; and a Full Factory
# Restore owed is finished by the game's start with its best-time tables as the game makes them.
# Arguments: tolvar snow mkdata osreg coins-script cmos_tool work-folder
set -e
TOLVAR=$1 SNOW=$2 MKDATA=$3 OSREG=$4 COINS=$5 CMOS_TOOL=$6 DIR=$7
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
GAME="$DIR/cab/Tavren Games/Snow"
TOLVAR_KEY='Software\Tavren Games\Tolvar'
SANE="$DIR/cab/Tavren Games/Exception Logs/sane.log"
fail() { echo "$1"; shift; for f in "$@"; do echo "== $f"; cat "$f"; done; exit 1; }
# Audit 32's word (the uptime, written at the game's end) as the image holds it (a reader through
# vemko would pay what the image is owed).
audit32() { od -An -tu4 -j256 -N4 "$GAME/cmos1.dat" | tr -d ' '; }
game() { (cd "$GAME" && timeout 120 "$SNOW" --headless --frames 720 --script "$COINS") > /dev/null 2> "$DIR/$1.err"; }
owe() { CABINET_ROOT="$DIR/cab" "$OSREG" set "$TOLVAR_KEY\\$1" '\Tavren Games\Snow' dword "$AUDITS"; }
owed() { CABINET_ROOT="$DIR/cab" "$OSREG" dump "$TOLVAR_KEY\\clear all" 2>/dev/null | grep -qF 'Tavren Games\Snow'; }
# The names the writers use first, taken by folders, as a folder that cannot be written (root
# ignores a folder's mode): the clear's own writes (the images' new files), and the game's.
OTHERS="cmos1.dat.new cmos2.dat.new cmos3.dat.new"
OWN="cmos1.tmp audits.fmt.tmp adjust.fmt.tmp"
block() { for n in "$@"; do mkdir -p "$GAME/$n"; done; }
unblock() { for n in "$@"; do rmdir "$GAME/$n"; done; }

"$CMOS_TOOL" "$GAME" hstd 0 > "$DIR/hstd.factory" 2> /dev/null  # the sample's new image
game before
RUN=$(audit32)  # what one run counts
[ "$RUN" -gt 0 ] || fail "the paid run counted nothing" "$DIR/before.err"
AUDITS=$(grep -a '^audits ' "$GAME/audits.fmt" | head -1 | tr -d '\r' | cut -d' ' -f2)
block $OTHERS $OWN
owe 'clear all'
game blocked
[ "$(audit32)" = "$RUN" ] || fail "the image that cannot be written changed: $(audit32)" "$DIR/blocked.err"
! grep -q "cleared now" "$DIR/blocked.err" || fail "the game said cleared what it could not write" "$DIR/blocked.err"
[ "$(grep -c 'vemko: .*/cmos1.dat cannot be written' "$DIR/blocked.err")" = 1 ] ||
  fail "the image that cannot be written not named once" "$DIR/blocked.err"
[ "$(grep -c '/cmos1.dat cannot be written' "$SANE")" = 1 ] || fail "sane.log did not name the image once" "$SANE"
owed || fail "the clear no longer owed" "$DIR/blocked.err"
# Under tolvar, which finishes what it can before the start: what waits is said once, by tolvar.
SNOW_OPTIONS="--headless --frames 60" timeout 120 "$TOLVAR" "$DIR/cab" --headless --once > "$DIR/waiting.out" 2> "$DIR/waiting.err" ||
  fail "tolvar ended with $?" "$DIR/waiting.err"
[ "$(grep -c 'cannot be cleared yet' "$DIR/waiting.err")" = 1 ] || fail "what waits not said once" "$DIR/waiting.err"
! grep -q "cleared now" "$DIR/waiting.err" || fail "said cleared under tolvar" "$DIR/waiting.err"
[ "$(audit32)" = "$RUN" ] || fail "the image that cannot be written changed under tolvar: $(audit32)" "$DIR/waiting.err"
unblock $OTHERS $OWN
game alone
grep -q "Clear ALL was cut short: the games' audits are cleared now" "$DIR/alone.err" ||
  fail "the game alone did not finish the clear" "$DIR/alone.err"
[ "$(audit32)" = "$RUN" ] || fail "after the clear the game counted $(audit32), not $RUN" "$DIR/alone.err"
SNOW_OPTIONS="--headless --frames 60" timeout 120 "$TOLVAR" "$DIR/cab" --headless --once > "$DIR/tolvar.out" 2> "$DIR/tolvar.err" ||
  fail "tolvar ended with $?" "$DIR/tolvar.err"
[ "$(audit32)" = "$RUN" ] || fail "tolvar's start cleared counts made after the clear: $(audit32)" "$DIR/tolvar.err"
! grep -q "Clear ALL" "$DIR/tolvar.err" || fail "tolvar finished a clear already done" "$DIR/tolvar.err"

# Only the clear's own writes fail: the game clears its image and writes it, which ends its part,
# so its next start counts on and clears nothing.
block $OTHERS
owe 'clear all'
game own
grep -q "vemko: Clear ALL was cut short: the game's audits are cleared now" "$DIR/own.err" ||
  fail "the game did not say its written clear" "$DIR/own.err"
owed && fail "the game's written image left the clear owed" "$DIR/own.err"
[ "$(grep -c "^Clear ALL was cut short: the game's audits are cleared now at:" "$SANE")" = 1 ] ||
  fail "sane.log did not say the game's clear once" "$SANE"
COUNTED=$(audit32)
game after
! grep -q "cut short" "$DIR/after.err" || fail "the next start cleared again" "$DIR/after.err"
[ "$(audit32)" -ge "$COUNTED" ] || fail "the next start lost counts: $(audit32), was $COUNTED" "$DIR/after.err"
unblock $OTHERS

# A Full Factory Restore owed: the game's start makes its best times as a new image's.
owe 'factory restore'
game restored
grep -q "vemko: Full Factory Restore was cut short" "$DIR/restored.err" ||
  fail "the game did not say the restore" "$DIR/restored.err"
"$CMOS_TOOL" "$GAME" hstd 0 > "$DIR/hstd.restored" 2> /dev/null
cmp -s "$DIR/hstd.factory" "$DIR/hstd.restored" || fail "the best times not as a new image's" "$DIR/hstd.factory" "$DIR/hstd.restored"
echo "the clear waited for the images and kept the counts after it"

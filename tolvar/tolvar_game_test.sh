#!/bin/sh
# tolvar on a sample cabinet starts the game and serves it: the game's scripted switch reaches it
# through the shared blocks, its scripted coin is credited by tolvar. Then the game alone credits
# one itself.
# Arguments: tolvar snow mkdata osreg work-folder
set -e
TOLVAR=$1 SNOW=$2 MKDATA=$3 OSREG=$4 DIR=$5
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
printf 'frame 10 press dc0\nframe 20 coin 0\nframe 40 release dc0\n' > "$DIR/script.txt"
SNOW_OPTIONS="--headless --frames 300 --script $DIR/script.txt" timeout 120 "$TOLVAR" "$DIR/cab" --headless --once \
  > "$DIR/tolvar.out" 2> "$DIR/snow.err" || { echo "tolvar ended with $?"; cat "$DIR/tolvar.out" "$DIR/snow.err"; exit 1; }
grep -q "coin door 00000001" "$DIR/snow.err" || { echo "the switch never reached the game"; cat "$DIR/snow.err"; exit 1; }
grep -q "served by tolvar" "$DIR/snow.err" || { echo "the game did not attach to tolvar"; cat "$DIR/snow.err"; exit 1; }
credits() { CABINET_ROOT="$DIR/cab" "$OSREG" dump | grep -A1 'coin audits\\CREDITS_AUD' | tail -1; }
credits | grep -q "(1)" || { echo "CREDITS_AUD is not 1:"; credits; cat "$DIR/tolvar.out"; exit 1; }
# Without tolvar the game serves its own board and coins.
(cd "$DIR/cab/Tavren Games/Snow" && "$SNOW" --headless --frames 300 --script "$DIR/script.txt") 2> "$DIR/alone.err"
credits | grep -q "(2)" || { echo "the game alone credited nothing:"; credits; cat "$DIR/alone.err"; exit 1; }
echo "tolvar served the game"

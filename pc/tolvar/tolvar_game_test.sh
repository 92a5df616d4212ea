#!/bin/sh
# tolvar on a sample cabinet serves the game: the game's scripted switch reaches it through the
# shared blocks, its scripted coin is credited by tolvar. Then the game alone credits one itself.
# Arguments: tolvar snow mkdata osreg work-folder
set -e
TOLVAR=$1 SNOW=$2 MKDATA=$3 OSREG=$4 DIR=$5
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
printf 'frame 10 press dc0\nframe 20 coin 0\nframe 40 release dc0\n' > "$DIR/script.txt"
"$TOLVAR" "$DIR/cab" > "$DIR/tolvar.out" 2>&1 &
TOLVAR_PID=$!
trap 'kill $TOLVAR_PID 2>/dev/null || true' EXIT
i=0
until CABINET_ROOT="$DIR/cab" "$OSREG" dump | grep -q IOBlock; do
  i=$((i + 1)); [ $i -lt 200 ] || { echo "tolvar never published IOBlock"; cat "$DIR/tolvar.out"; exit 1; }
  sleep 0.05
done
(cd "$DIR/cab/game" && "$SNOW" --headless --frames 300 --script "$DIR/script.txt") 2> "$DIR/snow.err"
grep -q "coin door 00000001" "$DIR/snow.err" || { echo "the switch never reached the game"; cat "$DIR/snow.err"; exit 1; }
grep -q "served by tolvar" "$DIR/snow.err" || { echo "the game did not attach to tolvar"; cat "$DIR/snow.err"; exit 1; }
credits() { CABINET_ROOT="$DIR/cab" "$OSREG" dump | grep -A1 'coin audits\\CREDITS_AUD' | tail -1; }
i=0
until credits | grep -q "(1)"; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "CREDITS_AUD is not 1:"; credits; exit 1; }
  sleep 0.05
done
kill $TOLVAR_PID; wait $TOLVAR_PID 2>/dev/null || true
# Without tolvar the game serves its own board and coins.
(cd "$DIR/cab/game" && "$SNOW" --headless --frames 300 --script "$DIR/script.txt") 2> "$DIR/alone.err"
credits | grep -q "(2)" || { echo "the game alone credited nothing:"; credits; cat "$DIR/alone.err"; exit 1; }
echo "tolvar served the game"

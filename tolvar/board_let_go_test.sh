#!/bin/sh
# The board's memory outlives tolvar; the hands on it do not. A run whose script leaves attack
# held and the throttle open is followed by one whose game reads both let go, from its first
# frame on.
# Arguments: tolvar sample-cabinet work-folder
set -e
TOLVAR=$1 SAMPLE=$2 DIR=$3
rm -rf "$DIR" && mkdir -p "$DIR" && cp -a "$SAMPLE" "$DIR/cab"
printf 'frame 10 analog 1 1020\nframe 10 press p7\n' > "$DIR/hold.txt"
printf 'frame 5 press dc0\n' > "$DIR/start.txt"
run() {
  SNOW_OPTIONS="--headless --frames 30 --script $DIR/$1" timeout 120 "$TOLVAR" "$DIR/cab" --headless --once \
    > "$DIR/tolvar.out" 2> "$DIR/$2" || { echo "tolvar ended with $?"; cat "$DIR/tolvar.out" "$DIR/$2"; exit 1; }
}
run hold.txt held.err
grep -q "player switches 00000080, coin door 00000000, steering -0.00, throttle 1.00" "$DIR/held.err" ||
  { echo "the script's hold never reached the game"; cat "$DIR/held.err"; exit 1; }
run start.txt next.err
grep -q "player switches 00000000, coin door 00000001, steering -0.00, throttle 0.00" "$DIR/next.err" ||
  { echo "the next run did not start let go"; cat "$DIR/next.err"; exit 1; }
if grep "player switches 00000080\|throttle 1.00" "$DIR/next.err"; then
  echo "the last run's hold is still on the board"; exit 1
fi
echo "the next run started let go"

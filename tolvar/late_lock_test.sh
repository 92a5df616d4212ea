#!/bin/bash
# A start pressed while tolvar's coin thread is held up (another writer holds the registry store
# as the thread stores a coin, as a loaded machine's disk holds it for seconds): the game's wait
# for the coin lock runs out, and the start waits for the lock instead of being dropped with the
# credits kept. Once the store is let go, the price is taken once and select begins.
# Arguments: tolvar snow mkdata reghold work-folder
set -u
TOLVAR=$1 SNOW=$2 MKDATA=$3 REGHOLD=$4 DIR=$5
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
# A bill (4 credits, the price of a start), later a coin while the store is held, then START.
printf 'frame 30 coin 4\nframe 400 coin 0\nframe 420 press dc0\nframe 425 release dc0\n' > "$DIR/script.txt"
fail() { echo "late_lock: $*"; cat "$DIR/tolvar.out" "$DIR/snow.err"; exit 1; }
holder=
cleanup() { [ -z "$holder" ] || kill "$holder" 2>/dev/null; [ -z "${tolvar:-}" ] || kill "$tolvar" 2>/dev/null; }
trap cleanup EXIT
# Polls a line of the game's, 0.1 s at a time, for at most $2 seconds.
wait_for() { for _ in $(seq $(($2 * 10))); do grep -q "$1" "$DIR/snow.err" && return 0; sleep 0.1; done; return 1; }
SNOW_SOUND=null SNOW_OPTIONS="--headless --real-time --frames 3000 --script $DIR/script.txt" \
  "$TOLVAR" "$DIR/cab" --headless --once > "$DIR/tolvar.out" 2> "$DIR/snow.err" &
tolvar=$!
wait_for "game state 1$" 60 || fail "the game never reached attract"
mkfifo "$DIR/hold"
"$REGHOLD" "$DIR/cab/WINNT/registry.db" < "$DIR/hold" > "$DIR/reghold.out" &
holder=$!
exec 3> "$DIR/hold"
for _ in $(seq 300); do grep -q held "$DIR/reghold.out" && break; sleep 0.1; done
grep -q held "$DIR/reghold.out" || fail "the store could not be held"
grep -q "coin door 00000001" "$DIR/snow.err" && fail "START came before the store was held"
wait_for "coin_start_handler()" 60 || fail "the start never reached the handler"
grep "coin_start_handler()" "$DIR/snow.err"
grep -q "the coin service is late, the start waits for it" "$DIR/snow.err" || fail "the start did not wait"
exec 3>&- # the store let go
wait "$holder"
holder=
wait_for "game state 4$" 60 || fail "no select after the store was let go"
kill "$tolvar"; wait "$tolvar"; tolvar=
grep "credits subracted" "$DIR/tolvar.out"
[ "$(grep -c "credits subracted" "$DIR/tolvar.out")" = 1 ] && grep -q "^4 credits subracted$" "$DIR/tolvar.out" ||
  fail "the start was not paid once"
echo "late_lock: the start waited for the coin lock and led to select, paid once"

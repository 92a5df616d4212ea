#!/bin/bash
# A stop while another writer holds the registry store: tolvar ends within 10 s of its SIGTERM,
# though its uptime and coin stores are queued behind the holder (each waited out its 30 s: over
# a minute). Nothing it counted is lost: a coin stored before the hold stays stored, the coins
# dropped while the store was held stay on the board's counters, and the next tolvar credits
# them, once. A service credit pressed while it is held cannot be stored: the stop says it was
# not given (before, it went unsaid).
# Arguments: tolvar sample-cabinet reghold osreg boardsay work-folder
set -u
TOLVAR=$1 SAMPLE=$2 REGHOLD=$3 OSREG=$4 BOARDSAY=$5 DIR=$6
rm -rf "$DIR" && mkdir -p "$DIR" && cp -a "$SAMPLE" "$DIR/cab"
fail() { echo "stop_held: $*"; cat "$DIR/tolvar.out" "$DIR/tolvar.err"; exit 1; }
tolvar=
. "$(dirname "$0")/fixture/store_hold.sh"
cleanup() { [ -z "$holder" ] || kill "$holder" 2>/dev/null; [ -z "$tolvar" ] || kill -KILL "$tolvar" 2>/dev/null; }
trap cleanup EXIT
# The stored credits (0 before the first tolvar made them).
credits() {
  CABINET_ROOT="$DIR/cab" "$OSREG" dump | grep -A1 'coin audits\\CREDITS_AUD ' | sed -n 's/.*(\([0-9]*\))$/\1/p' |
    grep . || echo 0
}
# Polls for a line of tolvar's or its game's, 0.1 s at a time, for at most $2 seconds.
wait_for() { for _ in $(seq $(($2 * 10))); do grep -qs "$1" "$DIR/tolvar.err" && return 0; sleep 0.1; done; return 1; }
before=$(credits)
SNOW_SOUND=null SNOW_OPTIONS="--headless --real-time" "$TOLVAR" "$DIR/cab" --headless \
  > "$DIR/tolvar.out" 2> "$DIR/tolvar.err" &
tolvar=$!
wait_for "game state 1$" 60 || fail "the game never reached attract"
"$BOARDSAY" "$DIR/cab" "coin 0" || fail "the coin could not be dropped"
for _ in $(seq 100); do [ "$(credits)" != "$before" ] && break; sleep 0.1; done
stored=$(credits)
[ "$stored" != "$before" ] || fail "the coin before the hold was never stored"
hold_store
"$BOARDSAY" "$DIR/cab" "coin 0" "coin 0" "coin 0" "press dc4" "release dc4" || fail "the coins could not be dropped"
sleep 2 # the coins taken off the board and their store queued, with an uptime's or two
kill -TERM "$tolvar"
for waited in $(seq 100); do kill -0 "$tolvar" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tolvar" 2>/dev/null && fail "still running 10 s after its SIGTERM"
wait "$tolvar"
code=$?
tolvar=
echo "stop_held: tolvar ended with $code within $((waited / 10)).$((waited % 10)) s of its SIGTERM"
[ "$code" = 143 ] || fail "ended with $code, not 143"
lost="coins: service credits pressed but not given (the store did not answer): 1"
grep -qF "$lost" "$DIR/tolvar.err" && grep -qF "$lost" "$DIR/cab/Tavren Games/Exception Logs/sane.log" ||
  fail "the stop did not say the service credit was not given"
let_go_store
[ "$(credits)" = "$stored" ] || fail "credits $(credits) after the stop, not $stored"
SNOW_SOUND=null SNOW_OPTIONS="--headless --frames 100" "$TOLVAR" "$DIR/cab" --headless --once \
  > "$DIR/next.out" 2> "$DIR/next.err" || fail "the next tolvar ended with $?: $(cat "$DIR/next.out" "$DIR/next.err")"
after=$(credits)
echo "stop_held: credits before $before, stored before the hold $stored, after the next start $after"
[ "$(grep -c "coins of input 0 handed out but not counted: 3" "$DIR/next.out")" = 1 ] ||
  fail "the next tolvar did not credit the three coins once: $(cat "$DIR/next.out")"
[ "$after" = $((stored + 3)) ] ||
  fail "credits $after after the next start, not three more than $stored"

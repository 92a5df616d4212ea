#!/bin/bash
# A start pressed while tolvar's coin thread is held up (another writer holds the registry store,
# as a loaded machine's disk holds it for seconds): the game's wait runs out, and the start waits
# instead of being dropped with the credits kept, or paid for without a game. Once the store is
# let go, the price is taken once and select begins.
#   lock:  the thread is held storing a coin as START is pressed: the lock comes late.
#   price: the thread is free when START is pressed, and held storing the price.
#   coins: four coins, the start's price, then START, all while the thread is held storing the
#          first: the start comes before the credits its coins buy, and waits for them.
# Meanwhile the game goes on drawing: its start lamp, flashing PRESS START, changes on the board
# log at least once a second for the 3 s the store stays held after the start's line.
# The price's store outlasts the game's 45 s wait (tolvar's other writers, the game's uptime
# every second first, hold the registry ahead of it and wait out their 30 s too); the game waits
# on for the price while tolvar stores it (before, it gave up, and tolvar took the price after:
# paid without a game):
#   stored: the store let go once the game says so: the price is taken, select begins.
#   refused: the store held until the game gives up, which it does only once tolvar has refused
#            the price: nothing taken, the credits kept. Then the store is let go and four coins
#            dropped with no START: tolvar tries the store again on its own, says so once, and
#            credits them within seconds (before, nothing tried it: the coins waited on the board
#            until the next paid start or the next tolvar).
#   busy: the store held 44 s from the start's line: the price's first store is refused at 30 s,
#         and it is asked again once the store answers, within the game's 45 s: select, paid once
#         (before, the game gave up 1.4 s after the store answered).
#   test: while the price waits on the held store, the service button twice, a second apart,
#         then TEST, then a coin: TEST ends the game within a second (the I/O thread sees it,
#         never the coin thread held by the store), "sane.log" stamps the game's end then, and
#         the diagnostics' window says within 5 s what it waits for (before, nothing for up to a
#         minute, then a blank window until the store answered); their menu comes within 5 s of
#         the store's answer. The price is never taken, the coin waits on the board through the
#         diagnostics, and both service credits, taken at once, are given once the store answers
#         (before, the second press was lost). The diagnostics killed, the game comes back with
#         4 + 2 + 1 credits and nothing paid.
# Arguments: lock|price|coins|stored|refused|busy|test tolvar snow mkdata reghold osreg boardsay work-folder
set -u
MODE=$1 TOLVAR=$2 SNOW=$3 MKDATA=$4 REGHOLD=$5 OSREG=$6 BOARDSAY=$7 DIR=$8
rm -rf "$DIR" && mkdir -p "$DIR"
"$MKDATA" "$DIR/cab" > /dev/null
# A bill (4 credits, the price of a start); for `lock` a coin while the store is held; then START.
# For `price` the bill goes in a run of its own before, so nothing waits to be stored as START
# is pressed.
bill='frame 30 coin 4\n'
if [ "$MODE" = coins ]; then
  bill='frame 400 coin 0\nframe 401 coin 0\nframe 402 coin 0\nframe 403 coin 0\n'
elif [ "$MODE" != lock ]; then
  printf "$bill" > "$DIR/bill.txt"
  SNOW_SOUND=null SNOW_OPTIONS="--headless --real-time --frames 200 --script $DIR/bill.txt" \
    "$TOLVAR" "$DIR/cab" --headless --once > "$DIR/bill.out" 2>&1 || { cat "$DIR/bill.out"; exit 1; }
  bill=
else
  bill="${bill}frame 400 coin 0\n"
fi
printf "${bill}frame 420 press dc0\nframe 425 release dc0\n" > "$DIR/script.txt"
late="the coin service is late taking the price, the start waits for it"
[ "$MODE" = lock ] && late="the coin service is late, the start waits for it"
[ "$MODE" = coins ] && late="coins are still being counted, the start waits for them"
frames=3000
case $MODE in stored|refused|busy) frames=12000 ;; esac # past the game's 45 s wait and tolvar's queued stores
fail() { echo "late_lock $MODE: $*"; cat "$DIR/tolvar.out" "$DIR/tolvar.err"; exit 1; }
. "$(dirname "$0")/fixture/store_hold.sh"
cleanup() { [ -z "$holder" ] || kill "$holder" 2>/dev/null; [ -z "${tolvar:-}" ] || kill "$tolvar" 2>/dev/null; }
trap cleanup EXIT
# Polls a line of tolvar's stderr (the game's too, which it hands on), 0.1 s at a time, for at
# most $2 seconds.
wait_for() { for _ in $(seq $(($2 * 10))); do grep -q "$1" "$DIR/tolvar.err" && return 0; sleep 0.1; done; return 1; }
# An audit's value as the store holds it, "(n)" on the line after its name.
audit() { CABINET_ROOT="$DIR/cab" "$OSREG" dump | grep -A1 "coin audits\\\\$1" | tail -1; }
SNOW_SOUND=null SNOW_OPTIONS="--headless --real-time --frames $frames --script $DIR/script.txt" \
  DIAG_OPTIONS="--headless --shots $DIR/shots" \
  "$TOLVAR" "$DIR/cab" --headless --once --board-log "$DIR/board.log" > "$DIR/tolvar.out" 2> "$DIR/tolvar.err" &
tolvar=$!
wait_for "game state 1$" 60 || fail "the game never reached attract"
hold_store
logged=$(wc -l < "$DIR/board.log")
grep -q "coin door 00000001" "$DIR/tolvar.err" && fail "START came before the store was held"
wait_for "coin_start_handler()" 60 || fail "the start never reached the handler"
grep "coin_start_handler()" "$DIR/tolvar.err"
grep -q "$late" "$DIR/tolvar.err" || fail "the start did not wait"
given_up="ERROR the coin service did not answer, no start"
if [ "$MODE" = refused ]; then
  wait_for "$given_up" 180 || fail "the start was never given up"
  # tolvar's refusal of the price, then the game's giving up.
  grep -E "coins: the coin audits cannot be stored|$given_up" "$DIR/tolvar.err" | head -1 | grep -q "^coins:" ||
    fail "the start was given up while tolvar was still storing its price"
  let_go_store
  "$BOARDSAY" "$DIR/cab" "coin 0" "coin 0" "coin 0" "coin 0" || fail "the coins could not be dropped"
  for _ in $(seq 100); do audit CREDITS_AUD | grep -qF "(8)" && break; sleep 0.1; done
  kill "$tolvar"; wait "$tolvar"; tolvar=
  ! grep -q "credits subracted" "$DIR/tolvar.out" && audit CREDITS_AUD | grep -qF "(8)" ||
    fail "not the 4 credits kept and the 4 coins within 10 s: CREDITS_AUD $(audit CREDITS_AUD)"
  [ "$(grep -c "^coins: the coin audits are stored again$" "$DIR/tolvar.err")" = 1 ] ||
    fail "the store's recovery was not said once"
  echo "late_lock $MODE: the price refused, the start given up after it, the 4 credits kept;" \
    "the store let go, 4 coins with no START credited"
  exit 0
fi
if [ "$MODE" = test ]; then
  echo "frame 1 release dc0" > "$DIR/script.txt"  # the game that comes back presses nothing
  "$BOARDSAY" "$DIR/cab" "press dc4" "release dc4" || fail "the service button could not be pressed"
  sleep 1
  "$BOARDSAY" "$DIR/cab" "press dc4" "release dc4" || fail "the service button could not be pressed again"
  pressed=$(date +%s)
  "$BOARDSAY" "$DIR/cab" "press dc7" "release dc7" || fail "TEST could not be pressed"
  for _ in $(seq 20); do grep -q "^entering test" "$DIR/tolvar.out" && break; sleep 0.1; done
  grep -q "^entering test" "$DIR/tolvar.out" || fail "TEST not seen within 2 s while the store was held"
  wait_for "asked to end for the diagnostics" 10 || fail "the game was not asked to end"
  "$BOARDSAY" "$DIR/cab" "coin 0" || fail "the coin could not be dropped"
  SANE="$DIR/cab/Tavren Games/Exception Logs/sane.log"
  shots() { find "$DIR/shots" -name '*.png' 2>/dev/null | wc -l; }
  # The store still held: the diagnostics' window, saying what they wait for, within 5 s of TEST.
  for _ in $(seq 50); do [ "$(shots)" -ge 1 ] && break; sleep 0.1; done
  [ "$(shots)" -ge 1 ] && grep -q "diag: Waiting for the registry" "$DIR/tolvar.err" ||
    fail "no diagnostics' window saying what it waits for within 5 s of TEST"
  grep -q "Diagnostics started" "$SANE" || fail "the diagnostics were not started while the store was held"
  stamp=$(grep "Exit due to Diagnostic Request" "$SANE" | tail -1 | sed 's/.*:  \([0-9:]*\) on .*/\1/')
  late=$(($(date -d "$stamp" +%s) - pressed))
  [ "$late" -ge -1 ] && [ "$late" -le 3 ] || fail "the game's end stamped $stamp, $late s after TEST"
  waiting=$(shots)
  sleep 1
  let_go_store
  # Their start-up screen and the menu after the line, within 5 s of the store's answer.
  for _ in $(seq 50); do [ "$(shots)" -ge $((waiting + 2)) ] && break; sleep 0.1; done
  [ "$(shots)" -ge $((waiting + 2)) ] || fail "no main menu within 5 s of the store's answer ($(shots) shots)"
  # The price the store held was for a game that has ended: refused as soon as the store answered.
  ! grep -q "credits subracted" "$DIR/tolvar.out" && audit TOTAL_PAID_CREDITS_AUD | grep -qF "(0)" ||
    fail "a price was taken for a game that ended"
  sleep 2
  pkill -KILL -P "$tolvar" -f "diag.exe" # the diagnostics crash
  for _ in $(seq 600); do grep -q "snow.exe restarted" "$SANE" && audit CREDITS_AUD | grep -qF "(7)" && break; sleep 0.1; done
  kill "$tolvar"; wait "$tolvar"; tolvar=
  ! grep -q "credits subracted" "$DIR/tolvar.out" || fail "a price was taken for a game that ended"
  for a in "CREDITS_AUD (7)" "TOTAL_PAID_CREDITS_AUD (0)" "LEFT_COIN_AUDIT_NUM (1)" "SERVICE_CREDITS_AUD (2)"; do
    audit "${a% *}" | grep -qF "${a#* }" || fail "${a% *} is $(audit "${a% *}"), not ${a#* }"
  done
  ! grep -q "did not answer" "$DIR/tolvar.err" || fail "the game said the coin service did not answer"
  echo "late_lock $MODE: TEST seen at once with the store held, the diagnostics' window saying so," \
    "their menu once it answered; no price, the coin and both service credits given once"
  exit 0
fi
if [ "$MODE" = busy ]; then
  sleep 44
  let_go_store
  wait_for "game state 4$" 30 || fail "no select after the store answered within the game's wait"
  kill "$tolvar"; wait "$tolvar"; tolvar=
  grep -q "^coins: the coin audits cannot be stored" "$DIR/tolvar.err" || fail "the price was never refused"
  ! grep -q "$given_up" "$DIR/tolvar.err" || fail "the start was given up"
  [ "$(grep -c "credits subracted" "$DIR/tolvar.out")" = 1 ] && grep -q "^4 credits subracted$" "$DIR/tolvar.out" ||
    fail "the start was not paid once"
  echo "late_lock $MODE: the price refused while the store was held, asked again once it answered: select, paid once"
  exit 0
fi
if [ "$MODE" = stored ]; then
  storing="the coin service is still storing the price, the start waits for it"
  wait_for "$storing\|$given_up" 90 && grep -q "$storing" "$DIR/tolvar.err" && ! grep -q "$given_up" "$DIR/tolvar.err" ||
    fail "the start did not wait for its price past its own wait"
fi
sleep 3
# The board log's output changes from the store's hold to now, in its milliseconds.
gap=$(tail -n +$((logged + 1)) "$DIR/board.log" | awk '$2 == "out" { if (n++) g = $1 - t > g ? $1 - t : g; t = $1 }
  END { printf "%d %d", n, g }')
echo "late_lock $MODE: output changes while the store was held, and the longest gap in ms: $gap"
if [ "$MODE" != coins ]; then
  [ "${gap% *}" -ge 10 ] && [ "${gap#* }" -lt 1000 ] || fail "the game stopped drawing while it waited: $gap"
fi
let_go_store
wait_for "game state 4$" 60 || fail "no select after the store was let go"
kill "$tolvar"; wait "$tolvar"; tolvar=
grep "credits subracted" "$DIR/tolvar.out"
[ "$(grep -c "credits subracted" "$DIR/tolvar.out")" = 1 ] && grep -q "^4 credits subracted$" "$DIR/tolvar.out" ||
  fail "the start was not paid once"
echo "late_lock $MODE: the start waited and led to select, paid once"

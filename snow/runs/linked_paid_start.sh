#!/usr/bin/env bash
# linked_paid_start.sh SNOW MKDATA CMOS_TOOL DIR: a start paid for while the attract demo race
# loads, as another linked cabinet goes into select. Two cabinets (link numbers 1 and 2), each in a
# network namespace of its own on one bridge, run the game headless on the real clock. Cabinet 2
# runs the demo race with a bill in (4 credits, a start's price); it is stopped as its demo race's
# load begins, as a loaded machine stalls it there, while cabinet 1 starts straight into select;
# it goes on with its start press due, so the load is cut with the other cabinet in select and
# the start paid for at once. Cabinet 2 must then go to select and race (state 8) with its start
# paid once ("4 credits subracted" once, one game started: audit 34), never by way of the join
# screen (state 3), which led back to attract with the credits gone. With MODE "unpaid" cabinet 2
# has the credits and no start: its cut load goes on to the join screen and back to attract, never
# to select, and takes no credits, even when a late frame (its error line blocked on a full pipe
# while cabinet 1 stands still) outlasts cabinet 1's select records before the tear-down. Skipped
# (77) where namespaces cannot be made (needs root, iproute2).
# With MODE "late_coins" (and TOLVAR, REGHOLD) cabinet 2 runs under its own tolvar, which has its
# board and coins, and the bill comes as four coins just before the start while reghold holds
# the registry store: tolvar's coin thread waits storing them, so the start reaches the game
# before the credits its coins buy. It must wait for them and race, paid once, as with "paid".
set -u
snow=$(realpath "$1") mkdata=$2 cmos_tool=$3 dir=$(realpath -m "$4") mode=${5:-paid} tolvar=${6:-} reghold=${7:-}
links=(1 2)
# Cabinet 2's start, on its script's clock: after its demo race's load begins (about 3 s, at
# most some 15 s on a loaded machine) and while it is stopped there.
press_ms=20000
ns=snpaid$$

fail() { echo "linked_paid_start: $*"; exit 1; }
states() { sed -n 's/^snow: frame [0-9]*: game state \([0-9]*\)$/\1/p' "$dir/err$1.txt" | tr '\n' ' '; }
# The frames at which cabinet 2's game saw START (dc0) closed, whatever else the coin door shows.
start_frames() { sed -n 's/^snow: frame \([0-9]*\): .*coin door [0-9a-f]\{7\}[13579bdf],.*/\1/p' "$dir/err2.txt"; }
. "$(dirname "$0")/../../testlib/netns.sh"
netns_up linked_paid_start "$ns" 169.254.61 "${links[@]}"

rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/sample" >/dev/null 2>&1 || fail "mkdata failed"
for n in "${links[@]}"; do cp -a "$dir/sample" "$dir/cabinet$n"; done
game() { echo "$dir/cabinet$1/Tavren Games/Snow"; }
# A bill (4 coins: 4 credits, the sample's price of a start), then the start; the bill alone in
# mode unpaid.
if [ "$mode" = late_coins ]; then
  for _ in 1 2 3 4; do echo "ms $((press_ms - 100)) coin 0"; done >"$(game 2)/board.txt"
else
  echo "frame 30 coin 4" >"$(game 2)/board.txt"
fi
[ "$mode" = unpaid ] || printf 'ms %d press dc0\nms %d release dc0\n' $press_ms $((press_ms + 50)) >>"$(game 2)/board.txt"

# Cabinet 2 in attract, which runs demo races only; its error lines pass through here, which
# stops it as its demo race's set-up (state 7) begins from attract (1). (The first demo, made as
# attract opens, is cut at once: the state machine's attract (1) follows its set-up.)
mkfifo "$dir/err2.pipe"
options="--headless --real-time --frames 30000 --script board.txt"
if [ "$mode" = late_coins ]; then
  (exec ip netns exec "${ns}2" env LINK_NUMBER=2 ATTRACT_GAME_ONLY=1 SNOW_SOUND=null SNOW_OPTIONS="$options" \
     "$tolvar" "$dir/cabinet2" --headless --once >"$dir/out2.txt" 2>"$dir/err2.pipe") &
else
  (cd "$(game 2)" && exec ip netns exec "${ns}2" env LINK_NUMBER=2 ATTRACT_GAME_ONLY=1 SNOW_SOUND=null "$snow" $options \
     >"$dir/out2.txt" 2>"$dir/err2.pipe") &
fi
pids+=($!)
exec 3<"$dir/err2.pipe" # open to the end: a pipe without a reader would end the game
stopped=0 state=""
while IFS= read -r line <&3; do
  printf '%s\n' "$line" >>"$dir/err2.txt"
  case "$line" in
  *": game state 13") # its first pass: the script's clock starts
    began=$(date +%s%N)
    # The game itself, under tolvar its child; looked up now, as the stop must come at once.
    game2=${pids[0]}
    [ "$mode" != late_coins ] || game2=$(pgrep -P "${pids[0]}") || fail "tolvar on cabinet 2 started no game" ;;
  *": game state 7")
    if [ "$state" = 1 ]; then
      kill -STOP "$game2"
      stopped=1
      break
    fi ;;
  esac
  case "$line" in *": game state "*) state=${line##* } ;; esac
done
[ $stopped = 1 ] || fail "cabinet 2 ended before its demo race: $(states 2)"
# The rest, once it goes on; without the blank lines that fill its pipe in mode unpaid.
drain() { grep --line-buffered -v '^$' <&3 >>"$dir/err2.txt" & }
[ "$mode" = unpaid ] || drain
elapsed_ms() { echo $((($(date +%s%N) - began) / 1000000)); }
[ "$(elapsed_ms)" -lt $((press_ms - 1000)) ] || fail "cabinet 2's demo race began too late for its start: $(elapsed_ms) ms"
[ -z "$(start_frames)" ] || fail "cabinet 2's start came before its demo race"

# Cabinet 1 straight into select; the select's first screen lasts 27 s.
(cd "$(game 1)" && exec ip netns exec "${ns}1" env LINK_NUMBER=1 GAME_FAST_START=1 SNOW_SOUND=null "$snow" --headless \
   --real-time --frames 30000 >"$dir/out1.txt" 2>"$dir/err1.txt") &
pids+=($!)
wait_for() # LINK PATTERN SECONDS [LINES]: a line matching after the first LINES of its errors
{
  for _ in $(seq $(($3 * 10))); do
    tail -n +$((${4:-0} + 1)) "$dir/err$1.txt" | grep -q "$2" && return 0
    kill -0 "${pids[$(($1 == 2 ? 0 : 1))]}" 2>/dev/null || fail "cabinet $1 ended: $(states "$1")"
    sleep 0.1
  done
  return 1
}
# Cabinet 2's pipe full, so that its next error line (the cut's state, 11) blocks it; once it
# does, cabinet 1 stands still for a second and its select records stop, as on a loaded machine.
# Then cabinet 2 goes on and tears the load down, and cabinet 1 is gone: the join screen gives
# way to attract at once.
unpaid_cut()
{
  head -c 65536 /dev/zero | tr '\0' '\n' >"$dir/filler"
  dd if="$dir/filler" of="$dir/err2.pipe" bs=4096 oflag=nonblock 2>/dev/null
  dd if="$dir/filler" of="$dir/err2.pipe" bs=1 oflag=nonblock 2>/dev/null
  kill -CONT "${pids[0]}"
  local blocked=0
  for _ in $(seq 300); do
    grep -q '^1 0x2 ' /proc/"${pids[0]}"/task/*/syscall 2>/dev/null && { blocked=1; break; }
    sleep 0.1
  done
  [ $blocked = 1 ] || fail "cabinet 2 never wrote to its full pipe"
  kill -STOP "${pids[1]}"
  sleep 1
  local seen
  seen=$(wc -l <"$dir/err2.txt") # its attract before the demo race matches too
  drain
  kill -9 "${pids[1]}"
  echo "linked_paid_start: cabinet 2 went on after its load's cut, cabinet 1's select records a second old"
  wait_for 2 "game state 1$" 60 "$seen" || true
  local after
  after=$(states 2 | sed 's/^.* 7 \(11 .*\)$/\1/')
  echo "linked_paid_start: cabinet 2's states after its demo race's set-up: $after"
  case "$after" in
  "11 3 0 "*) [[ " $after " != *" 4 "* ]] || fail "cabinet 2 went to select from attract with no start" ;;
  11\ 4\ *) fail "cabinet 2 went to select with no start paid for" ;;
  *) fail "cabinet 2 did not go from its cut load to the join screen and attract" ;;
  esac
  ! grep -q "credits subracted" "$dir/out2.txt" || fail "cabinet 2's credits were taken: $(grep "credits subracted" "$dir/out2.txt")"
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  pids=()
  started=$("$cmos_tool" "$(game 2)" audit 34 2>/dev/null) || fail "cmos_tool failed on cabinet 2"
  echo "linked_paid_start: cabinet 2: games started (audit 34) $started"
  [ "$started" = 0 ] || fail "cabinet 2 counted $started games started"
  rm -rf "$dir/sample" "$dir/cabinet1" "$dir/cabinet2" "$dir/err2.pipe" "$dir/filler"
}
wait_for 1 "game state 5$" 60 || fail "cabinet 1 never reached select: $(states 1)"
sleep 1 # its select records reach cabinet 2's link
# Its script's clock starts near its first state line: well past the press, it is due at once.
if [ "$mode" = unpaid ]; then
  unpaid_cut
  exit 0
fi
while [ "$(elapsed_ms)" -lt $((press_ms + 2000)) ]; do sleep 0.1; done
if [ "$mode" = late_coins ]; then
  mkfifo "$dir/hold"
  "$reghold" "$dir/cabinet2/WINNT/registry.db" <"$dir/hold" >"$dir/reghold.out" &
  pids+=($!)
  exec 4>"$dir/hold"
  for _ in $(seq 300); do grep -q held "$dir/reghold.out" && break; sleep 0.1; done
  grep -q held "$dir/reghold.out" || fail "cabinet 2's registry store could not be held"
fi
kill -CONT "$game2"
echo "linked_paid_start: cabinet 2 went on in its demo race's load with cabinet 1 in select"
after_cut() { states 2 | sed -n 's/^.* 7 \(11 .*\)$/\1/p'; }
if [ "$mode" = late_coins ]; then
  # The store stays held until the game has seen its start (the frame after its press's line) and
  # its load was cut.
  late_start_seen()
  {
    local pressed
    pressed=$(start_frames | head -1)
    [ -n "$pressed" ] && [ -n "$(after_cut)" ] &&
      sed -n 's/^snow: frame \([0-9]*\): .*/\1/p' "$dir/err2.txt" | awk -v p="$pressed" '$1 > p { f = 1 } END { exit !f }'
  }
  for _ in $(seq 200); do late_start_seen && break; sleep 0.1; done
  late_start_seen || fail "cabinet 2 never saw its start and its load's cut: $(states 2)"
  grep "coin_start_handler()" "$dir/err2.txt" | sed 's/^/linked_paid_start: cabinet 2: /'
  exec 4>&-
  echo "linked_paid_start: cabinet 2's registry store let go after its start and its load's cut"
fi

# The start leads to a race: from the cut load (11) to select (4), never the join screen (3); in
# mode late_coins by way of the join screen when the coins were counted only after the cut.
for _ in $(seq 1200); do
  case "$(after_cut)" in *" 8 "* | 11\ 3\ 0\ *) break ;; esac
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
after=$(after_cut)
echo "linked_paid_start: cabinet 2's states after its demo race's set-up: $after"
grep "credits subracted" "$dir/out2.txt" | sed 's/^/linked_paid_start: cabinet 2: /'
case "$mode:$after" in
*:11\ 4\ *8\ * | late_coins:11\ 3\ 4\ *8\ *) ;;
*:11\ 3\ *) fail "cabinet 2 went to the join screen with its start paid for" ;;
*) fail "cabinet 2 did not go from its cut load to select and a race" ;;
esac
[ "$(grep -c "credits subracted" "$dir/out2.txt")" = 1 ] && grep -q "^4 credits subracted$" "$dir/out2.txt" ||
  fail "cabinet 2 was not paid once for its start"
# Under tolvar the game ends its own way (its images written) before tolvar does.
[ "$mode" != late_coins ] || { kill -TERM "${pids[0]}"; wait "${pids[0]}"; }
for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
pids=()
started=$("$cmos_tool" "$(game 2)" audit 34 2>/dev/null) || fail "cmos_tool failed on cabinet 2"
players=""
for n in $(seq 1 8); do # games of n players: audit 38 + n
  [ "$("$cmos_tool" "$(game 2)" audit $((38 + n)) 2>/dev/null)" = 0 ] || players+="$n "
done
echo "linked_paid_start: cabinet 2: games started (audit 34) $started, a game of ${players% } players"
[ "$started" = 1 ] || fail "cabinet 2 counted $started games started"
# A passed run keeps only its logs; a failed one its cabinets, to be looked at.
rm -rf "$dir/sample" "$dir/cabinet1" "$dir/cabinet2" "$dir/err2.pipe" "$dir/hold"

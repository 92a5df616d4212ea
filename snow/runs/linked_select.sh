#!/usr/bin/env bash
# linked_select.sh SNOW MKDATA CMOS_TOOL DIR [CABINETS] [UNTIL] [IMPAIR LOSS DELAY]: eight cabinets
# (link numbers 1 to 8) where CABINETS is 8 and the machine has eight cores, else three (2, 5 and
# 7), each in a network namespace of its own on one bridge, run the game headless on the real
# clock from a fast start. Each player chooses at a frame of its own on both select screens (board
# scripts). All must reach the race (state 8) with no sync timeout and no long wait on a send, and
# each CMOS image must count one game of that many players and one selection of the same track.
# UNTIL "finish" runs on to the race's end, the sleds sent near it by debug jumps: every cabinet
# must end the race, one at least by its own finish and none by the time, and their places must
# agree: one node settled them for all, a different place among the players for each, in the
# order of their overall places, finishers ahead, and a free race for the first when he is first
# of all, for no other. UNTIL "kill" does the same with the lowest cabinet killed two seconds into
# its race, "killmid" with a middle one killed. UNTIL "split" cuts the link in two two seconds into
# the race (the upper half of the cabinets, and the middle one of three, moved to a bridge of their
# own): each side agrees on one settler, and only the side that holds more than half of the
# players, or half with the lowest, pays its winner a free race. IMPAIR (the
# netimpair library) gives every cabinet a link that loses LOSS percent of its datagrams and
# delays the rest by DELAY to twice DELAY ms. With LINKED_FORGER set (the link_forger program) a
# sender on the bridge forges final places from the first game-over record on: every cabinet must
# refuse them (its "refused" line) and still agree with the others; with LINKED_FORGER_MODE=acks it
# forges acknowledgements of the final places instead, and every cabinet must still have its
# places, from the one settler. With LINKED_SHOTS set each cabinet draws its frames and grabs
# them after each choice, into DIR/cabinetN/shots, for a person to look at; without, the
# cabinets draw nothing and run the same. Skipped (77) where namespaces cannot be made (needs
# root, iproute2).
set -u
snow=$(realpath "$1") mkdata=$2 cmos_tool=$3 dir=$(realpath -m "$4") cabinets=${5:-3} until=${6:-race}
impair=${7:-} loss=${8:-0} delay=${9:-0}
# Eight real-time cabinets need a core each to keep their frames.
if [ "$cabinets" = 8 ] && [ "$(nproc)" -ge 8 ]; then links=(1 2 3 4 5 6 7 8); else links=(2 5 7); fi
count=${#links[@]}
# The frames a cabinet may take: to the race, or through it and its results. A race to the
# finish is made short with the debug navigation's jumps along the path (GAME_DEBUG_STEPS each).
if [ "$until" != race ]; then frames=9000 drive="GAME_DEBUG_USE=1 GAME_DEBUG_STEPS=100"; else frames=5400 drive=""; fi
# Throttle pressed and let go: frames counted from the first pass; character select (from about
# frame 66, its carousel ready from about 190), then track select (from about 500). Grabs follow
# each choice, 7 frames apart so that they catch both halves of the 200 ms blinks.
choose=()
for i in $(seq 0 $((count - 1))); do choose+=("$((240 + 25 * i)) $((620 + 25 * i))"); done
ns=snsel$$

fail() { echo "linked_select: $*"; exit 1; }
# A passed run keeps only its shots; a failed one its cabinets, to be looked at.
tidy()
{
  rm -rf "$dir/sample"
  for n in "${links[@]}"; do find "$dir/cabinet$n" -mindepth 1 -maxdepth 1 ! -name shots -exec rm -rf {} +; done
}
forger=${LINKED_FORGER:-} forger_mode=${LINKED_FORGER_MODE:-} shots=${LINKED_SHOTS:-}
cleanup()
{
  for p in "${pids[@]}" ${forger_pid:-}; do kill -9 "$p" 2>/dev/null; done
  for n in br f "${links[@]}"; do ip netns del "$ns$n" 2>/dev/null; done
}
pids=()
trap cleanup EXIT

skip() { echo "linked_select: network namespaces cannot be made here (needs root and iproute2); skipped"; exit 77; }
command -v ip >/dev/null || skip
ip netns add "${ns}br" 2>/dev/null || skip
ip -n "${ns}br" link add br0 type bridge && ip -n "${ns}br" link set br0 up || skip
for n in "${links[@]}"; do
  ip netns add "$ns$n" &&
    ip -n "$ns$n" link add eth0 type veth peer name p$n netns "${ns}br" &&
    ip -n "${ns}br" link set p$n master br0 && ip -n "${ns}br" link set p$n up &&
    ip -n "$ns$n" addr add 169.254.60.$n/16 dev eth0 && ip -n "$ns$n" link set eth0 up &&
    ip -n "$ns$n" link set lo up || skip
done

if [ -n "$forger" ]; then
  ip netns add "${ns}f" &&
    ip -n "${ns}f" link add eth0 type veth peer name pf netns "${ns}br" &&
    ip -n "${ns}br" link set pf master br0 && ip -n "${ns}br" link set pf up &&
    ip -n "${ns}f" addr add 169.254.60.100/16 dev eth0 && ip -n "${ns}f" link set eth0 up || skip
fi

rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/sample" >/dev/null 2>&1 || fail "mkdata failed"
for i in $(seq 0 $((count - 1))); do
  n=${links[$i]}
  cp -a "$dir/sample" "$dir/cabinet$n"
  game="$dir/cabinet$n/Tavren Games/Snow"
  read -r sled track <<<"${choose[$i]}"
  for at in $sled $track; do
    printf 'frame %d analog 1 1023\nframe %d analog 1 0\n' $at $((at + 10))
    [ -z "$shots" ] || for g in $(seq $((at + 6)) 7 $((at + 146))); do echo "frame $g grab"; done
  done >"$game/board.txt"
  # To the finish: well into the race, which starts 20 to 30 s after the cabinets (in frames the
  # cabinets differ by seconds there, in milliseconds of their own clocks they do not), the
  # throttle held and jumps, each cabinet's 33 ms after the one before: nine for the first, third
  # and so on, seven for the others, which are then 200 path points behind (some 25 s) and can
  # only end by another cabinet's finish. The taps are 250 ms apart: a pass late on a loaded
  # machine takes all the script's lines due, and two taps in one pass are one jump.
  if [ "$until" != race ]; then
    echo "ms 40000 analog 1 1023"
    for j in $(seq 0 $((8 - 2 * (i % 2)))); do
      printf 'ms %d press p5\nms %d release p5\n' $((40000 + 250 * j + 33 * i)) $((40050 + 250 * j + 33 * i))
    done
  fi >>"$game/board.txt"
  poor=()
  [ -z "$impair" ] || poor=(LD_PRELOAD="$(realpath "$impair")" NETIMPAIR="$loss $delay $n")
  (cd "$game" && exec ip netns exec "$ns$n" env LINK_NUMBER=$n GAME_FAST_START=1 SNOW_SOUND=null $drive "${poor[@]}" "$snow" --headless --real-time \
     --frames "$frames" --script board.txt ${shots:+--shots "$dir/cabinet$n/shots"} >"$dir/out$n.txt" 2>"$dir/err$n.txt") &
  pids+=($!)
done
if [ -n "$forger" ]; then
  ip netns exec "${ns}f" "$(realpath "$forger")" 60 $forger_mode >"$dir/forger.txt" 2>&1 &
  forger_pid=$!
  disown "$forger_pid" # killed at the end without a word from the shell
fi
# Once all race (or have shown their places), the runs have shown what they can. The cabinet
# killed goes two seconds into its race, before its first jump.
if [ "$until" != race ]; then goal="race places:"; else goal="game state 8$"; fi
killed="" split=""
# The side cut off by the split: the cabinets from the middle up.
upper=("${links[@]:$((count / 2))}")
while :; do
  all=1
  for i in $(seq 0 $((count - 1))); do
    n=${links[$i]}
    [ "$n" != "$killed" ] || continue
    grep -q "$goal" "$dir/err$n.txt" && continue
    all=0
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      wait "${pids[$i]}"
      fail "cabinet $n ended (exit $?) before '$goal': $(grep 'game state' "$dir/err$n.txt" | tr '\n' ' ')
$(tail -20 "$dir/err$n.txt")"
    fi
  done
  [ $all = 0 ] || break
  if [ -z "$killed$split" ] && grep -q "game state 9$" "$dir/err${links[0]}.txt"; then
    case "$until" in
    kill | killmid)
      sleep 2
      victim=0
      [ "$until" = kill ] || victim=$((count / 2))
      killed=${links[$victim]}
      kill -9 "${pids[$victim]}"
      echo "linked_select: cabinet $killed killed in the race" ;;
    split)
      sleep 2
      ip -n "${ns}br" link add br1 type bridge && ip -n "${ns}br" link set br1 up || fail "no second bridge"
      for n in "${upper[@]}"; do ip -n "${ns}br" link set p$n master br1 || fail "port $n not moved"; done
      split=1
      echo "linked_select: the link split in two: ${links[*]:0:$((count / 2))} and ${upper[*]}" ;;
    esac
  fi
  sleep 0.5
done
for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
pids=()

tracks=()
for n in "${links[@]}"; do
  [ "$n" != "$killed" ] || continue # its CMOS image may not have been written
  err="$dir/err$n.txt"
  ! grep -q "Sync timeout" "$err" || fail "cabinet $n: $(grep 'Sync timeout' "$err")"
  ! grep -q "Long wait" "$err" || fail "cabinet $n: $(grep -c 'Long wait' "$err") long waits on a send"
  game="$dir/cabinet$n/Tavren Games/Snow"
  # Audits 39 to 46 count the games of 1 to 8 players: one game, of as many players as cabinets.
  sizes=""
  for k in $(seq 1 8); do
    games=$("$cmos_tool" "$game" audit $((38 + k)) 2>/dev/null) || fail "cmos_tool failed on cabinet $n"
    [ "$games" = 0 ] || sizes+="$k "
  done
  sizes=${sizes% }
  echo "linked_select: cabinet $n: a game of ${sizes:-no} players"
  [ "$sizes" = "$count" ] || fail "cabinet $n counted games of ${sizes:-no} players, not one of $count"
  selected=""
  for t in $(seq 0 7); do # the eight tracks of the track select
    [ "$("$cmos_tool" "$game" audit $((16 + t)) 2>/dev/null)" = 0 ] || selected+="$t "
  done
  [ "$(echo $selected | wc -w)" = 1 ] || fail "cabinet $n counted tracks selected: '$selected'"
  tracks+=("$selected")
done
for t in "${tracks[@]}"; do
  [ "$t" = "${tracks[0]}" ] || fail "the cabinets selected different tracks: ${tracks[*]}"
done
echo "linked_select: cabinets ${links[*]} raced track ${tracks[0]}"
[ "$until" != race ] || { tidy; exit 0; }

# How each race ended and the places each cabinet settled on: "race places: player P of H,
# overall O of N, settled by node S" (S: whose final record gave them, the same for all). The
# cabinets behind must end by another's finish. Players are ranked the same everywhere when their
# places among the players are 1 to H once at most, their overall places keep that order, and the
# finishers come first. A free race (audit 35) goes to the first among the players when he is first
# of all and most of the players hold his places (more than half, or half with the lowest), to no
# other. Split, each side has its own settler and places; the order is checked within a side.
finishers=0 order=() overall=() last_finisher=0 free=0
declare -A settler_of=() placed=()
side_of() { if [ -n "$split" ] && [[ " ${upper[*]} " == *" $1 "* ]]; then echo upper; else echo lower; fi; }
holds_most() # SIDE: its live cabinets hold its places
{
  local held=0 lowest=0 c
  for c in "${links[@]}"; do
    [ "$c" != "$killed" ] && [ "$(side_of "$c")" = "$1" ] || continue
    held=$((held + 1))
    [ "$c" != "${links[0]}" ] || lowest=1
  done
  [ $((2 * held + lowest)) -gt "$count" ]
}
for i in $(seq 0 $((count - 1))); do
  n=${links[$i]} err="$dir/err${links[$i]}.txt"
  [ "$n" != "$killed" ] || continue
  side=$(side_of "$n")
  reason=$(sed -n 's/^snow: frame [0-9]*: race over: //p' "$err" | head -n 1)
  read -r place of at_all sleds node <<<"$(sed -n 's/^snow: frame [0-9]*: race places: player \(-*[0-9]*\) of \([0-9]*\), overall \(-*[0-9]*\) of \([0-9]*\), settled by node \([0-9]*\)$/\1 \2 \3 \4 \5/p' "$err" | head -n 1)"
  won=$("$cmos_tool" "$dir/cabinet$n/Tavren Games/Snow" audit 35 2>/dev/null) || fail "cmos_tool failed on cabinet $n"
  echo "linked_select: cabinet $n: $reason, player $place of $of, overall $at_all of $sleds, settled by node ${node:-none}, free races $won"
  [ -n "$node" ] || fail "cabinet $n: no node settled its places: $(grep 'race places' "$err")"
  [ -z "${settler_of[$side]:-}" ] || [ "${settler_of[$side]}" = "$node" ] ||
    fail "cabinet $n: settled by node $node, another by node ${settler_of[$side]}"
  settler_of[$side]=$node
  case "$reason" in
  finished)
    [ $((i % 2)) = 0 ] || fail "cabinet $n finished from 200 path points behind"
    finishers=$((finishers + 1)) ;;
  "another cabinet finished") ;;
  *) fail "cabinet $n: race over: '$reason'" ;;
  esac
  [ "$of" = "$count" ] && [ "$place" -ge 1 ] && [ "$place" -le "$count" ] || fail "cabinet $n: player place $place of $of"
  [ -z "${placed[$side$place]:-}" ] || fail "cabinets ${placed[$side$place]} and $n both placed $place among the players"
  placed[$side$place]=$n
  [ "$sleds" -ge "$count" ] && [ "$at_all" -ge 1 ] && [ "$at_all" -le "$sleds" ] || fail "cabinet $n: overall $at_all of $sleds"
  if [ "$place" = 1 ] && [ "$at_all" = 1 ] && holds_most "$side"; then
    [ "$won" = 1 ] || fail "cabinet $n: first of all, its places held by most players, and free races $won"
  else
    [ "$won" = 0 ] || fail "cabinet $n: a free race for player place $place, overall $at_all"
  fi
  free=$((free + won))
  [ -n "$split" ] || order[$place]=$n overall[$place]=$at_all
  [ "$reason" = finished ] && [ "$place" -gt "$last_finisher" ] && last_finisher=$place
done
[ "$finishers" -ge 1 ] || fail "no cabinet's player finished"
[ "$free" -le 1 ] || fail "$free free races for one race"
[ -z "$split" ] || { tidy; echo "linked_select: settled by nodes ${settler_of[*]} on the two sides; free races $free"; exit 0; }
previous=0
for p in $(seq 1 "$count"); do
  [ -n "${overall[$p]:-}" ] || continue
  [ "${overall[$p]}" -gt "$previous" ] || fail "player places and overall places disagree: ${overall[*]} (players ${order[*]})"
  previous=${overall[$p]}
done
[ "$last_finisher" = "$finishers" ] || fail "$finishers cabinets finished, but one of them is placed $last_finisher"
# Each cabinet refused the forged finals, and said so once a race for each reason.
if [ -n "$forger" ]; then
  sed 's/^/linked_select: /' "$dir/forger.txt"
  for n in "${links[@]}"; do
    [ "$forger_mode" != acks ] || break
    [ "$n" != "$killed" ] || continue
    refused=$(grep -h "Final places from node .* refused" "$dir/err$n.txt")
    [ -n "$refused" ] || fail "cabinet $n refused no forged final"
    echo "$refused" | sed "s/^/linked_select: cabinet $n: /"
  done
fi
tidy
echo "linked_select: the players' order by link number: ${order[*]}; settled by node ${settler_of[lower]}; free races $free"

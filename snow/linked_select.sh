#!/usr/bin/env bash
# linked_select.sh SNOW MKDATA CMOS_TOOL DIR [CABINETS] [FRAMES]: eight cabinets (link numbers
# 1 to 8) where CABINETS is 8 and the machine has eight cores, else three (2, 5 and 7), each in a
# network namespace of its own on one bridge, run the game headless on the real clock from a fast
# start. Each player chooses at a frame of its own on both select screens (board scripts). All
# must reach the race (state 8) with no sync timeout and no long wait on a send, and each CMOS
# image must count one game of that many players and one selection of the same track. The shots
# of each cabinet stay in DIR/cabinetN/shots. Skipped (77) where namespaces cannot be made (needs
# root, iproute2).
set -u
snow=$(realpath "$1") mkdata=$2 cmos_tool=$3 dir=$(realpath -m "$4") cabinets=${5:-3} frames=${6:-5400}
# Eight real-time cabinets need a core each to keep their frames.
if [ "$cabinets" = 8 ] && [ "$(nproc)" -ge 8 ]; then links=(1 2 3 4 5 6 7 8); else links=(2 5 7); fi
count=${#links[@]}
# Throttle pressed and let go: frames counted from the first pass; character select (from about
# frame 66, its carousel ready from about 190), then track select (from about 500). Grabs follow
# each choice, 7 frames apart so that they catch both halves of the 200 ms blinks.
choose=()
for i in $(seq 0 $((count - 1))); do choose+=("$((240 + 25 * i)) $((620 + 25 * i))"); done
ns=snsel$$

fail() { echo "linked_select: $*"; exit 1; }
cleanup()
{
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for n in br "${links[@]}"; do ip netns del "$ns$n" 2>/dev/null; done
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

rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/sample" >/dev/null 2>&1 || fail "mkdata failed"
for i in $(seq 0 $((count - 1))); do
  n=${links[$i]}
  cp -a "$dir/sample" "$dir/cabinet$n"
  game="$dir/cabinet$n/Tavren Games/Snow"
  read -r sled track <<<"${choose[$i]}"
  for at in $sled $track; do
    printf 'frame %d analog 1 1023\nframe %d analog 1 0\n' $at $((at + 10))
    for g in $(seq $((at + 6)) 7 $((at + 146))); do echo "frame $g grab"; done
  done >"$game/board.txt"
  (cd "$game" && exec ip netns exec "$ns$n" env LINK_NUMBER=$n GAME_FAST_START=1 SNOW_SOUND=null "$snow" --headless --real-time \
     --frames "$frames" --script board.txt --shots "$dir/cabinet$n/shots" >"$dir/out$n.txt" 2>"$dir/err$n.txt") &
  pids+=($!)
done
# Once all race (or one has ended), the runs have shown what they can.
racing() { grep -q "game state 8$" "$dir/err$1.txt"; }
while :; do
  all=1
  for i in $(seq 0 $((count - 1))); do
    n=${links[$i]}
    racing "$n" && continue
    all=0
    if ! kill -0 "${pids[$i]}" 2>/dev/null; then
      wait "${pids[$i]}"
      fail "cabinet $n ended (exit $?) before the race: $(grep 'game state' "$dir/err$n.txt" | tr '\n' ' ')
$(tail -20 "$dir/err$n.txt")"
    fi
  done
  [ $all = 0 ] || break
  sleep 0.5
done
for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
pids=()

tracks=()
for n in "${links[@]}"; do
  err="$dir/err$n.txt"
  ! grep -q "Sync timeout" "$err" || fail "cabinet $n: $(grep 'Sync timeout' "$err")"
  ! grep -q "Long wait" "$err" || fail "cabinet $n: $(grep -c 'Long wait' "$err") long waits on a send"
  game="$dir/cabinet$n/Tavren Games/Snow"
  games=$("$cmos_tool" "$game" audit $((38 + count)) 2>/dev/null) || fail "cmos_tool failed on cabinet $n"
  [ "$games" = 1 ] || fail "cabinet $n counted $games $count-player games"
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

#!/usr/bin/env bash
# window_initials.sh SNOW MKDATA XCLOSE CMOS_TOOL DIR: run inside an X server of its own
# (testlib/xvfb-run-test). The game in a window, a fast start straight into the first track's
# race; Up held, the debug navigation's jumps (View) take the sled to the finish, a best time.
# Up held on into the high-score entry confirms nothing, nor does its release; a player's presses
# of 400 and 200 ms confirm a letter each (the keys' ramp passes half 125 ms into a press, which
# confirmed a second), leaving the entry open; a 50 ms tap ends it, long before its own countdown
# could, and the table keeps "AAA" first. Closing the window ends the game with 0.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 xclose=$3 cmos_tool=$4 dir=$5
window_cabinet window_initials "$mkdata" "$dir"
err=$dir/stderr.txt
game="$dir/cabinet/Tavren Games/Snow"
cd "$game"
GAME_FAST_START=1 SELECT_SKIP=1 GAME_DEBUG_USE=1 GAME_DEBUG_STEPS=100 "$snow" 2>"$err" </dev/null &
pid=$!

window=$(focus_window '^snow$' 90) || game_fail "no window named snow took the focus"
game_wait_state 9 120
sleep 3  # GO
# Nine jumps of 100 path points end near the finish (more would go round to the start); a jump
# lost on a busy machine leaves the sled more of the way to drive.
xdotool keydown Up
for _ in $(seq 9); do xdotool keydown v sleep 0.05 keyup v sleep 0.3; done
game_wait_state 14 180
expect ': game state 14$'  # the lines read from here on are the entry's
sleep 2
xdotool keyup Up
sleep 1
press() { xdotool keydown Up sleep "$1" keyup Up; sleep 1; }
press 0.4
press 0.2
sleep 10
tail -n +$((seen + 1)) "$err" | grep -q ': game state 0$' &&
  game_fail "Up held from the race or let go, or a press of 400 or 200 ms, confirmed two letters: two presses ended the entry"
press 0.05
expect ': game state 0$'
# The entry's own countdown runs 45 s: 2700 frames, whatever the machine's load.
entry=$(sed -nE 's/^snow: frame ([0-9]+): game state 14$/\1/p' "$err" | tail -n 1)
over=$(sed -nE 's/^snow: frame ([0-9]+): game state 0$/\1/p' "$err" | tail -n 1)
[ $((over - entry)) -lt 2400 ] || game_fail "the tap did not end the entry: frames $entry to $over"

game_close "$xclose" "$window"
first=$("$cmos_tool" "$game" hstd 0 | head -n 1)
[[ "$first" == "AAA "* ]] || game_fail "the table's first row is \"$first\", not the presses' AAA"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_initials: passed: the entry from frame $entry to $over"

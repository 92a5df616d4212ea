#!/usr/bin/env bash
# window_initials_tolvar.sh TOLVAR MKDATA CMOS_TOOL DIR: run inside an X server of its own
# (testlib/xvfb-run-test). tolvar starts the game in a window, a fast start straight into the
# first track's race; Up held, the debug navigation's jumps (View) take the sled to the finish, a
# best time. In the high-score entry each letter is three 50 ms taps, then Up. For the first the
# game is stopped (a stalled game): Left, Left, Right wait in the display's queue and reach the
# game together as it goes on, each stopping at "A" in its turn: "B". For the other two the taps
# are Right, made while tolvar is stopped (its board answers nothing, as a loaded machine's may
# not for a while): the keys' wheel reaches the board only once tolvar goes on, the first tap's
# turn late and the others' replaced by the centre before they were sent. Each tap steps one
# letter: "BEH".
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 cmos_tool=$3 dir=$4
window_cabinet window_initials_tolvar "$mkdata" "$dir"
root=$dir/cabinet
err=$dir/tolvar.err
GAME_FAST_START=1 SELECT_SKIP=1 GAME_DEBUG_USE=1 GAME_DEBUG_STEPS=100 SNOW_OPTIONS="" DIAG_OPTIONS="--headless" \
  "$tolvar" "$root" --headless >"$dir/tolvar.out" 2>"$err" </dev/null &
tolvar_pid=$!
pid=$tolvar_pid  # game_fail kills it, expect waits while it runs

expect ": game state 9$"
focus_window '^snow$' 240 >/dev/null || game_fail "no window named snow took the focus"
sleep 3  # GO
# Nine jumps of 100 path points end near the finish.
xdotool keydown Up
for _ in $(seq 9); do xdotool keydown v sleep 0.05 keyup v sleep 0.3; done
expect ': game state 14$'
sleep 2
xdotool keyup Up
sleep 1
game=$(pgrep -P "$tolvar_pid" -x snow.exe || pgrep -P "$tolvar_pid" | head -n 1)
for round in "$game Left Left Right" "$tolvar_pid Right Right Right" "$tolvar_pid Right Right Right"; do
  read -r stopped taps <<<"$round"
  kill -STOP "$stopped"
  for tap in $taps; do
    xdotool keydown "$tap" sleep 0.05 keyup "$tap"
    sleep 0.3
  done
  kill -CONT "$stopped"
  sleep 0.5
  xdotool keydown Up sleep 0.05 keyup Up
  sleep 1
done
expect ': game state 0$'

term_and_wait "$tolvar_pid" 60 || game_fail "tolvar is still running 60 s after SIGTERM"
first=$("$cmos_tool" "$root/Tavren Games/Snow" hstd 0 | head -n 1)
[[ "$first" == "BEH "* ]] || game_fail "the table's first row is \"$first\", not three taps a letter's BEH"
rm -rf "$root"  # a failed run keeps its cabinet to be looked at
echo "window_initials_tolvar: passed"

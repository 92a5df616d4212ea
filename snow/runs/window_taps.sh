#!/usr/bin/env bash
# window_taps.sh SNOW MKDATA XCLOSE DIR: run inside an X server of its own (testlib/xvfb-run-test).
# The game in a window, straight into the select screens (a fast start; the rider screen's time
# long, 999 s), and an Up tap of 50 ms, as short as a person makes, once a second: one chooses
# the rider once the screen takes choices, a later one the track once its lockout is over, so the
# phase ends (state 6) long before the track screen's own 22 s could end it. Closing the window
# ends the game with 0.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 xclose=$3 dir=$4
window_cabinet window_taps "$mkdata" "$dir"
err=$dir/stderr.txt
cd "$dir/cabinet/Tavren Games/Snow"
GAME_FAST_START=1 SELECT_TIME_LONG=1 "$snow" 2>"$err" </dev/null &
pid=$!

window=$(focus_window '^snow$' 90) || game_fail "no window named snow took the focus"
game_wait_state 5 60
# Both taps chosen: about 13 s on a loaded machine. The track screen's own time: 27 s at least.
start=$SECONDS
until grep -q ': game state 6$' "$err"; do
  [ $((SECONDS - start)) -lt 23 ] || game_fail "taps of 50 ms chose no rider and track in 23 s"
  kill -0 "$pid" 2>/dev/null || game_fail "the game ended in its select screens"
  # One xdotool for the press and the release: the window sees the tap as long as asked.
  xdotool keydown Up sleep 0.05 keyup Up
  sleep 1
done

game_close "$xclose" "$window"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_taps: passed in $((SECONDS - start)) s"

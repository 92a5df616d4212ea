#!/usr/bin/env bash
# window_keys_tolvar.sh TOLVAR MKDATA DIR: run inside an X server of its own (testlib/xvfb-run-test).
# tolvar starts the game in a window on a sample cabinet, as ./play does. tolvar is stopped for
# 3 s (its board answers nothing) while a key is typed into the window; once it goes on, that key
# and each key typed after it give their switch line. Then Up is held until the game reads the
# throttle open, the game is killed, Up let go while no window has it: the game tolvar starts
# again reads the throttle closed.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 dir=$3
window_cabinet window_keys_tolvar "$mkdata" "$dir"
root=$dir/cabinet
err=$dir/tolvar.err
SNOW_OPTIONS="" DIAG_OPTIONS="--headless" "$tolvar" "$root" --headless >"$dir/tolvar.out" 2>"$err" </dev/null &
tolvar_pid=$!
pid=$tolvar_pid  # game_fail kills it, expect waits while it runs

expect ": game state 0$"
focus_window '^snow$' 240 >/dev/null || game_fail "no window named snow took the focus"

kill -STOP "$tolvar_pid"
xdotool keydown 1 sleep 0.1 keyup 1  # typed while the board answers nothing
sleep 3                              # the stop itself: longer than any answer was waited for
kill -CONT "$tolvar_pid"
expect "player switches 00000000, coin door 00000001,"
expect "player switches 00000000, coin door 00000000,"
key 5 00000100      # a coin in the left slot
key minus 00000020  # volume down
key equal 00000040  # volume up
xdotool keydown space
expect "player switches 00000080, coin door 00000000,"
xdotool keyup space
expect "player switches 00000000, coin door 00000000,"
grep -q "no answer from the board" "$err" && game_fail "forwarding was given up"

# Up held until the game reads it open (attack pressed to show a line), then the game killed.
xdotool keydown Up
attack_until 'throttle 1\.00$' 100 || game_fail "the throttle never opened: $line"
game=$(pgrep -P "$tolvar_pid" -x snow.exe || pgrep -P "$tolvar_pid" | head -n 1)
states=$(grep -c ": game state 0$" "$err")
kill -9 "$game"
xdotool keyup Up  # no window hears it
for _ in $(seq 1200); do
  [ "$(grep -c ": game state 0$" "$err")" -gt "$states" ] && break
  kill -0 "$tolvar_pid" 2>/dev/null || game_fail "tolvar ended after the kill"
  sleep 0.05
done
seen=$(wc -l <"$err")
focus_window '^snow$' 240 >/dev/null || game_fail "no window of the next game took the focus"
xdotool keydown space
expect "player switches 00000080, coin door 00000000,"
xdotool keyup space
line=$(sed -n "${seen}p" "$err")
[[ "$line" == *"throttle 0.00" ]] || game_fail "the next game reads the throttle open: $line"

term_and_wait "$tolvar_pid" 60 || game_fail "tolvar is still running 60 s after SIGTERM"
rm -rf "$root"  # a failed run keeps its cabinet to be looked at
echo "window_keys_tolvar: passed"

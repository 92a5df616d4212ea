#!/usr/bin/env bash
# window_keys.sh SNOW MKDATA XCLOSE DIR: run inside an X server of its own (testlib/xvfb-run-test).
# Starts the game in a window on the sample cabinet, types the cabinet's keys into it as a
# player would, and checks each switch change on stderr; then closes the window and expects
# the game to end with exit 0 within seconds.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 xclose=$3 dir=$4
window_cabinet window_keys "$mkdata" "$dir"
err=$dir/stderr.txt
cd "$dir/cabinet/Tavren Games/Snow"
"$snow" 2>"$err" </dev/null &
pid=$!

fail()
{
  echo "window_keys: $*"
  echo "--- the game's stderr:"
  cat "$err"
  kill -9 "$pid" 2>/dev/null
  exit 1
}

window=$(focus_window '^snow$' 90) || fail "no window named snow took the focus"

key 5 00000100      # a coin in the left slot
key 1 00000001      # start
key minus 00000020  # volume down
key equal 00000040  # volume up
# (F2, TEST, pressed and let go ends the game for the diagnostics: tolvar_run_tests.)

# A tap shorter than a frame (xdotool's own 12 ms) is seen all the same.
xdotool key v
expect "player switches 00000020, coin door 00000000,"
expect "player switches 00000000, coin door 00000000,"

# A key held while the window gives the keyboard away is let go with it, and stays let go once
# the window takes the keyboard back (Ctrl: the toolkit takes modifiers back as held): View
# tapped then closes its switch alone. Let go and pressed again, the key holds its switch.
root=$(xdotool search --maxdepth 0 "" 2>/dev/null | head -n 1)
xdotool keydown ctrl
expect "player switches 00000080, coin door 00000000,"
timeout 5 xdotool windowfocus --sync "$root" || fail "the focus did not leave the window"
expect "player switches 00000000, coin door 00000000,"
timeout 5 xdotool windowfocus --sync "$window" || fail "the focus did not come back to the window"
xdotool key v
expect "player switches 000000[0-9a-f]{2}, coin door 00000000,"
line=$(sed -n "${seen}p" "$err")
[[ "$line" == *"player switches 00000020,"* ]] || fail "Ctrl held from before the focus came back holds attack: $line"
expect "player switches 00000000, coin door 00000000,"
xdotool keyup ctrl keydown ctrl
expect "player switches 00000080, coin door 00000000,"
xdotool keyup ctrl
expect "player switches 00000000, coin door 00000000,"

# Steering held to the right: attack pressed while it is held shows the wheel turning right.
xdotool keydown Right
attack_until 'steering (0\.[0-9][1-9]|0\.[1-9][0-9]|1\.00),' 50 || fail "the wheel never turned right: $line"
xdotool keyup Right

close_and_wait "$xclose" "$window" "$pid"
rc=$?
[ "$rc" -ne 125 ] || fail "xclose failed"
[ "$rc" -ne 124 ] || fail "the game is still running 5 s after its window was closed"
[ "$rc" -eq 0 ] || fail "the game ended with exit $rc"
grep -q "process_dispatch returned" "$err" || fail "the game did not end through its pump"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_keys: passed"

#!/usr/bin/env bash
# diag_window_test.sh TOLVAR MKDATA DIAGDUMP DIR: run inside an X server of its own
# (testlib/xvfb-run-test). As ./play does, tolvar starts the game in a window on a sample cabinet;
# F2 typed into the game's window ends it for the diagnostics, Space held from before and Up from
# then, whose window opens: neither acts there until let go, and each acts at its next press
# (Space no longer repeats once F2 was pressed). '=' and '-' (and Up) move and F2 chooses: "GAME
# DIFFICULTY" becomes HARD (pressed while tolvar is stopped), Back, Exit, F2 let go only once the
# diagnostics are gone and Up held from then. The game comes back
# with TEST open and the throttle closed until Up is pressed again, and the image holds the new
# value. Then tolvar is stopped as Ctrl-C stops ./play. The diagnostics' shots (DIAG_OPTIONS
# --shots) tell when each key has been taken: every key changes the screen.
set -u
. "$(dirname "$0")/../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 diagdump=$3 dir=$4
window_cabinet diag_window "$mkdata" "$dir"
root=$dir/cabinet
sane="$root/Tavren Games/Exception Logs/sane.log"
out=$dir/tolvar.out err=$dir/tolvar.err shots=$dir/shots
SNOW_OPTIONS="" DIAG_OPTIONS="--shots $shots" "$tolvar" "$root" --headless >"$out" 2>"$err" </dev/null &
pid=$!

# Keys held on connections of their own, as a hand holds them: the display lets go of a key
# pressed through a connection that closes.
holders=()
hold() { xdotool "$@" sleep 600 & holders+=($!); }
let_go() { xdotool "$@"; kill "${holders[@]}" 2>/dev/null; holders=(); }

fail()
{
  echo "diag_window: $*"
  [ ${#holders[@]} -eq 0 ] || kill "${holders[@]}" 2>/dev/null
  echo "--- sane.log:"; cat "$sane" 2>/dev/null
  echo "--- stderr:"; tail -40 "$err"
  report_x
  echo "--- tolvar's children:"; ps -o pid,stat,etime,args --ppid "$pid"
  kill -TERM "$pid" 2>/dev/null  # tolvar ends the game or the diagnostics it runs, then itself
  sleep 3
  kill -9 "$pid" 2>/dev/null
  exit 1
}

# A press made while tolvar is stopped (its board answers no read for 2 s), let go before it
# goes on: still one press, never stretched into repeats (the difficulty checked at the end).
press_tolvar_stopped()
{
  local before
  before=$(shot_count)
  xdotool keydown "$1" sleep 0.1 || fail "cannot type $1"
  kill -STOP "$pid"
  xdotool sleep 0.1 keyup "$1"
  sleep 2
  kill -CONT "$pid"
  shots_beyond "$before" 1200 || fail "no new screen after $1 pressed while tolvar was stopped"
}

focus() { focus_window "$1" 240 >/dev/null || fail "no window named $1 took the focus"; }

# The game's window shows before its first frame is run: a TEST closed before the game first
# reads the board is taken as stuck, not as a press. F2 waits until power-on (state 13, from the
# first frame on) has read the board and ended: state 0.
for _ in $(seq 2400); do
  grep -q ": game state 0$" "$err" && break
  sleep 0.1
done
# Space goes down first, and the game reads it (attack), so F2 comes after it: the display stops
# repeating Space then. The window is focused just before the press (the toolkit may have
# replaced the one shown first), and a press the game never took is typed again while the game
# still runs. Up goes down in the game's window with F2's release, so it is surely held before
# the diagnostics' window opens (the last key pressed: the display repeats it).
focus '^snow$'
hold keydown space
for _ in $(seq 600); do
  grep -q "player switches 00000080" "$err" && break
  sleep 0.1
done
grep -q "player switches 00000080" "$err" || fail "the game never read Space held"
for attempt in 1 2 3; do
  focus '^snow$'
  hold keydown F2 sleep 0.1 keyup F2 keydown Up
  for _ in $(seq 600); do
    grep -q "asked to end for the diagnostics" "$err" && break 2
    sleep 0.1
  done
  xdotool keyup Up
  kill "${holders[-1]}"
  [ "$attempt" = 3 ] && fail "the game did not take F2"
done
focus '^Diagnostics$'
shots_beyond 1 2400 || fail "no main menu"  # after the start-up screen
# Up, held since the game ended, repeats into this window for a second (up from the top, the
# menu would go round to its foot), and Space is held (it would choose): the menu stays. Let go
# and pressed again, Up moves it and Space chooses at its first press.
menu_shots=$(shot_count)
sleep 1
let_go keyup Up keyup space
[ "$(shot_count)" -eq "$menu_shots" ] || fail "Up or Space held from the game's window acted: $menu_shots shots expected, $(shot_count) taken"
press equal; press Up          # back to the top
press equal 2                  # Adjustments, chosen by Space's first press: a press lost is not typed again
before=$(shot_count)
xdotool keydown space sleep 0.2 keyup space sleep 0.1 || fail "cannot type space"
shots_beyond "$before" 1200 || fail "Space, held from the game's window and let go, chose nothing at its next press"
press equal 6; press F2        # GAME DIFFICULTY
press_tolvar_stopped equal; press F2 # HARD
press F2                       # the result: any button
press minus 6; press Up; press F2 # Back, round the top (each key waits for its screen: no race with the menu's own keys)
press equal 6                  # Exit (below Volume Levels, Pricing and the plug-in's Calibrate Feedback)
# F2 pressed for Exit and let go once the diagnostics are gone: its release reaches no window, yet
# TEST must not stay closed in the game that comes back (it would discard every coin).
held_before=$(grep -c "coin door 00000080" "$err")
states_before=$(grep -c ": game state " "$err")
xdotool keydown F2 || fail "cannot type F2"
for _ in $(seq 2400); do
  grep -q "Normal Diagnostics Exit" "$sane" 2>/dev/null && break
  sleep 0.1
done
xdotool keyup F2 keydown Up  # the diagnostics are gone, the game not yet back
for _ in $(seq 2400); do
  grep -q "snow.exe restarted" "$sane" 2>/dev/null && [ "$(grep -c ": game state " "$err")" -gt "$states_before" ] && break
  kill -0 "$pid" 2>/dev/null || fail "tolvar ended"
  sleep 0.1
done
[ "$(grep -c "coin door 00000080" "$err")" -eq "$held_before" ] || fail "TEST is still closed in the game that came back"

# Up, held since before the game's window opened, repeats into it for a second (until Space,
# pressed then, ends the repeat): the throttle stays closed until Up is let go and pressed again.
# Each Space waits for the game's lines of its press and of its release (attack_until).
focus '^snow$'
sleep 1
seen=$(wc -l <"$err")
attack_until "throttle 0\.00$" 1 || fail "Up held from the diagnostics opens the game's throttle: $line"
xdotool keyup Up keydown Up
attack_until "throttle 1\.00$" 100 || fail "Up pressed again never opened the throttle: $line"
xdotool keyup Up
grep -q "Normal Diagnostics Exit" "$sane" || fail "the diagnostics did not exit normally"
grep -q "snow.exe restarted" "$sane" || fail "the game did not come back"
"$diagdump" "$root" | grep -Eq '^ +48 GAME DIFFICULTY +3 ' || fail "GAME DIFFICULTY is not 3: $("$diagdump" "$root" | grep DIFFICULTY)"

term_and_wait "$pid" 60 || fail "tolvar is still running 60 s after SIGTERM"
wait "$pid"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "diag_window: passed"

#!/usr/bin/env bash
# diag_destroyed_test.sh TOLVAR MKDATA XCLOSE DIR: run inside an X server of its own
# (testlib/xvfb-run-test). tolvar runs the game in a window on a sample cabinet; F2 typed into it
# starts the diagnostics, whose buttons ('=' moves, F2 chooses) turn an output on in one of the
# plug-in's tests (the seat shaker, the blower, the lamps). Another X client then destroys the
# diagnostics' window (the seat shaker's a second time as its exit prompt opens, the answer's
# button still held): they end as for a lost window, the output off on the board, their reason
# in "sane.log" and no crash log; the game comes back for the next output.
set -u
. "$(dirname "$0")/../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 xclose=$3 dir=$4
LIMIT=60  # seconds the diagnostics may take to end (a sanitized program on a loaded machine)
window_cabinet diag_destroyed "$mkdata" "$dir"
root=$dir/cabinet
logs="$root/Tavren Games/Exception Logs"
sane=$logs/sane.log
err=$dir/tolvar.err board=$dir/board.log shots=$dir/shots
SNOW_OPTIONS="" DIAG_OPTIONS="--shots $shots" "$tolvar" "$root" --headless --board-log "$board" \
  >"$dir/tolvar.out" 2>"$err" </dev/null &
pid=$!

fail()
{
  echo "diag_destroyed: $*"
  echo "--- sane.log:"; cat "$sane" 2>/dev/null
  echo "--- stderr:"; tail -40 "$err"
  report_x
  kill -TERM "$pid" 2>/dev/null  # tolvar ends the game or the diagnostics it runs, then itself
  sleep 3
  kill -9 "$pid" 2>/dev/null
  exit 1
}

# "on" when an out line of the board log drives an output (a byte after the first not 0),
# else "off".
outputs() { awk '{ on = 0; for (i = 4; i <= NF; i++) if ($i != "00") on = 1; print on ? "on" : "off" }'; }

# destroyed NAME DOWNS [ITEM_DOWNS [opening]]: the game's F2 (once it has read the board, in game state 0:
# a TEST closed before is taken as stuck), then the main menu's Diagnostics, the test's menu DOWNS below
# Monitor, its item ITEM_DOWNS below the first, the prompt's button: the output goes on, and
# the diagnostics' window is destroyed, once the exit prompt shows or ("opening") as soon as the
# board has the output on, while the button is still held and that prompt opens.
destroyed()
{
  local name=$1 downs=$2 item=${3:-0} at=${4:-shown} asked crashes mark sane_from last ended window holder=""
  for _ in $(seq 2400); do
    tail -n +$((game_from + 1)) "$err" | grep -q ": game state 0$" && break
    kill -0 "$pid" 2>/dev/null || fail "tolvar ended"
    sleep 0.1
  done
  tail -n +$((game_from + 1)) "$err" | grep -q ": game state 0$" || fail "$name: no game in state 0"
  rm -rf "$shots"
  asked=$(grep -c "asked to end for the diagnostics" "$err")
  for attempt in 1 2 3; do
    focus_window '^snow$' 240 >/dev/null || fail "$name: no window named snow took the focus"
    xdotool keydown F2 sleep 0.1 keyup F2 || fail "cannot type F2 into the game"
    for _ in $(seq 600); do
      [ "$(grep -c "asked to end for the diagnostics" "$err")" -gt "$asked" ] && break 2
      sleep 0.1
    done
    [ "$attempt" = 3 ] && fail "$name: the game did not take F2"
  done
  window=$(focus_window '^Diagnostics$' 240) || fail "$name: no window named Diagnostics took the focus"
  shots_beyond 1 2400 || fail "$name: no main menu"  # after the start-up screen
  press equal 3; press F2          # Diagnostics
  press equal "$downs"; press F2   # the test's menu
  [ "$item" -gt 0 ] && press equal "$item"
  press F2                         # the test
  [ "$at" = opening ] || press F2  # its prompt's button: the output on
  for attempt in 1 2 3; do
    if [ "$at" = opening ]; then     # the button, held while the output goes on
      xdotool keydown F2 sleep 0.2 keyup F2 &
      holder=$!
    fi
    for _ in $(seq 12000); do  # tolvar's board logs what the diagnostics set at its next pass
      [ "$(grep " out " "$board" | tail -n 1 | outputs)" = on ] && break 2
      sleep 0.01
    done
    [ "$at" = opening ] || break
    wait "$holder"  # a press a busy machine kept from being seen is made again
  done
  [ "$(grep " out " "$board" | tail -n 1 | outputs)" = on ] || fail "$name: no output on: $(tail -n 1 "$board")"
  crashes=$(ls "$logs" | grep -c '^exc')
  mark=$(wc -l <"$board") sane_from=$(wc -l <"$sane") game_from=$(wc -l <"$err")
  "$xclose" --destroy "$window" || fail "$name: xclose failed"
  [ -z "$holder" ] || wait "$holder"
  # The board's outputs as the diagnostics' end is logged: tolvar starts the game a second later.
  for _ in $(seq $((LIMIT * 20))); do
    tail -n +$((sane_from + 1)) "$sane" | grep -q "Diagnostics Exit at: " && break
    sleep 0.05
  done
  last=$(tail -n +$((mark + 1)) "$board" | grep " out " | tail -n 1)
  for _ in $(seq $((LIMIT * 10))); do
    tail -n +$((sane_from + 1)) "$sane" | grep -q "^snow.exe restarted at: " && break
    sleep 0.1
  done
  ended=$(tail -n +$((sane_from + 1)) "$sane")
  grep -q "^snow.exe restarted at: " <<<"$ended" ||
    fail "$name: the diagnostics did not end for the game in $LIMIT s after their window was destroyed"
  grep -A1 "^ABNORMAL Diagnostics Exit at: " <<<"$ended" |
    grep -q "^Diagnostics ended: window: X display $DISPLAY: the window was destroyed by another client at: " ||
    fail "$name: no abnormal end for the window destroyed in sane.log"
  [ "$(ls "$logs" | grep -c '^exc')" -eq "$crashes" ] || fail "$name: a crash log was written"
  [ -n "$last" ] && [ "$(outputs <<<"$last")" = off ] || fail "$name: the outputs stayed on: ${last:-no line}"
}

game_from=0  # the game's lines from here on are the running game's (set as a round ends its diagnostics)
destroyed "Seat Shaker" 5
destroyed "Seat Shaker" 5 0 opening
destroyed Blower 6
destroyed Lamps 7 1  # "All ON"
term_and_wait "$pid" 60 || fail "tolvar is still running 60 s after SIGTERM"
wait "$pid"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "diag_destroyed: passed"

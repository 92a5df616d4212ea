#!/usr/bin/env bash
# window_destroyed.sh TOLVAR MKDATA XCLOSE OSREG DIR: run inside an X server of its own
# (testlib/xvfb-run-test). tolvar runs the game in a window on a sample cabinet, and a coin is
# typed into it; another X client destroys the game's window in attract, on a select screen and
# in a race. Each time the window is first moved and resized by that client, and the game goes
# on (a key typed after still reaches it); destroyed, the game
# ends as when its display is lost: its abnormal end with the reason in "sane.log", no crash log,
# every output off on the board before the game comes back, the credits kept; and tolvar starts
# it again.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 xclose=$3 osreg=$4 dir=$5
LIMIT=60  # seconds for anything awaited (a sanitized game on a loaded machine)
window_cabinet window_destroyed "$mkdata" "$dir"
root=$dir/cabinet
logs="$root/Tavren Games/Exception Logs"
sane=$logs/sane.log
unset SNOW_OPTIONS DIAG_OPTIONS GAME_FAST_START SELECT_SKIP SELECT_TIME_LONG GAME_CYCLE_MODE

pid= name= err=
fail()
{
  echo "window_destroyed: $name: $*"
  echo "--- sane.log:"; cat "$sane" 2>/dev/null
  echo "--- stderr:"; tail -n 40 "$err"
  report_x
  kill -TERM "$pid" 2>/dev/null  # tolvar ends its game, then itself
  sleep 3
  kill -9 "$pid" 2>/dev/null
  exit 1
}

# "on" when an out line of the board log drives an output (a byte after the first not 0), else "off".
outputs() { awk '{ on = 0; for (i = 4; i <= NF; i++) if ($i != "00") on = 1; print on ? "on" : "off" }'; }
# The credits as tolvar's store holds them.
credits() { CABINET_ROOT="$root" "$osreg" dump | grep -A1 'coin audits\\CREDITS_AUD ' | sed -n 's/^  @ = .*(\([0-9]*\))$/\1/p'; }

# destroyed NAME STATE [VARIABLE=VALUE...]: tolvar starts the game with the variables; once the
# game is in STATE and a coin is credited, its window is moved and resized, then destroyed.
destroyed()
{
  local state=$2 window crashes held billed mark back
  name=$1 err=$dir/$1.err
  shift 2
  rm -f "$sane"
  billed=$(($(credits) + 1))
  env "$@" SNOW_OPTIONS="" "$tolvar" "$root" --headless --board-log "$dir/$name.board" \
    >"$dir/$name.out" 2>"$err" </dev/null &
  pid=$!
  window=$(focus_window '^snow$' "$LIMIT") || fail "no window named snow took the focus"
  await "$err" ": game state $state$" "game state $state"
  seen=$(wc -l <"$err")
  key 5 00000100  # a coin in the left slot
  for _ in $(seq $((LIMIT * 4))); do
    [ "$(credits)" = "$billed" ] && break
    sleep 0.25
  done
  held=$(credits)
  [ "$held" = "$billed" ] || fail "the coin was not credited: $held credits"
  xdotool windowmove --sync "$window" 40 30 windowsize --sync "$window" 800 600 || fail "the window was not moved"
  seen=$(wc -l <"$err")
  key minus 00000020  # after the window's own events: volume down
  grep -q "ABNORMALLY" "$sane" && fail "the game ended when its window was moved and resized"
  crashes=$(ls "$logs" | grep -c '^exc') mark=$(wc -l <"$dir/$name.board")
  "$xclose" --destroy "$window" || fail "xclose failed"
  await "$sane" "^snow.exe ABNORMALLY exited  at: " "abnormal end"
  # tolvar switches them off as it sees the end, a second before the next game's start.
  until back=$(grep -c "^snow.exe restarted at: " "$sane")
    [ "$(tail -n +$((mark + 1)) "$dir/$name.board" | grep " out " | tail -n 1 | outputs)" = off ]; do
    [ "$back" -eq 0 ] || fail "the outputs were on as the game came back"
    sleep 0.05
  done
  await "$sane" "^snow.exe restarted at: " "restart"
  grep -q "^snow.exe ended: window: X display $DISPLAY: the window was destroyed by another client at: " "$sane" ||
    fail "no reason for the game's end in sane.log"
  [ "$(grep -c '^process_dispatch returned' "$err")" -eq 1 ] || fail "the game did not end its normal way once"
  [ "$(ls "$logs" | grep -c '^exc')" -eq "$crashes" ] || fail "a crash log was written"
  [ "$(credits)" = "$held" ] || fail "the credits were $held before, $(credits) after"
  focus_window '^snow$' "$LIMIT" >/dev/null || fail "no window of the game started again"
  term_and_wait "$pid" "$LIMIT" || fail "tolvar is still running $LIMIT s after SIGTERM"
  wait "$pid"
}

destroyed attract 1
destroyed select 5 GAME_FAST_START=1 SELECT_TIME_LONG=1
destroyed race 9 GAME_FAST_START=1 SELECT_SKIP=1 GAME_CYCLE_MODE=1
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_destroyed: passed"

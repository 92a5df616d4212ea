#!/usr/bin/env bash
# tolvar_display_test.sh TOLVAR MKDATA DIR: the cabinet (tolvar and its game in a window) on a
# display that nobody serves, then on an X server of the test's own that is killed under the
# running game and comes back.
# - Nobody serves it: tolvar says its status window cannot show and puts its texts on the
#   terminal; each start of the game ends after its own tries, and tolvar sees it then (not after
#   its minute of start wait): sane.log has the game's exit code and the line the game gave.
# - The server killed under the game: the game ends its normal way (its image written, its
#   abnormal end 1, no abort and no crash log), sane.log says why, and once the server is back
#   the game started again opens its window there. Ctrl-C then logs a normal end.
set -u
. "$(dirname "$0")/../testlib/xwindow.sh"
tolvar=$1 mkdata=$2 dir=$3
LIMIT=60  # seconds for anything awaited (a loaded machine)
window_cabinet tolvar_display "$mkdata" "$dir" Xvfb
logs="$dir/cabinet/Tavren Games/Exception Logs"
sane=$logs/sane.log
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SNOW_OPTIONS DIAG_OPTIONS CABINET_ROOT

pid= server= out= err=
fail()
{
  echo "tolvar_display: $*"
  [ -n "$err" ] && { echo "--- tolvar's stderr (last lines):"; tail -n 30 "$err"; }
  [ -f "$sane" ] && { echo "--- sane.log:"; cat "$sane"; }
  for log in "$dir"/xvfb*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 20 "$log"; }
  done
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  exit 1
}

# start_tolvar NAME: tolvar on the cabinet (no --headless), its output in NAME.out and NAME.err.
start_tolvar()
{
  out=$dir/$1.out err=$dir/$1.err
  rm -f "$sane"
  "$tolvar" "$dir/cabinet" >"$out" 2>"$err" </dev/null &
  pid=$!
}

# stop_tolvar: Ctrl-C; tolvar ends with 130 once its game has ended.
stop_tolvar()
{
  kill -INT "$pid"
  local deadline=$((SECONDS + LIMIT))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "tolvar still runs $LIMIT s after Ctrl-C"
    sleep 0.1
  done
  wait "$pid"
  local rc=$?
  [ "$rc" -eq 130 ] || fail "tolvar ended with $rc after Ctrl-C, not 130"
  pid=
}

# start_server: an X server on $DISPLAY accepting clients, its output in xvfb-N.log (N counting
# the starts).
servers=0
start_server()
{
  servers=$((servers + 1))
  serve_display -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb-$servers.log" 2>&1
  display_ready || fail "the X server on $DISPLAY does not accept clients"
}

# Nobody serves the display.
claim_display || { echo "tolvar_display: no free display number; skipped"; exit 77; }
start_tolvar unserved
game='"c:\\Tavren Games\\Snow\\snow.exe"'
await "$sane" "^$game ended in its start with exit code 1: window: no window on X display $DISPLAY: " \
  "start failure with the game's code and reason in sane.log"
grep -q "^$game Initialization failure at: " "$sane" || fail "no Initialization failure line"
grep -q "^tolvar: no status window (.*); its texts go to the terminal" "$err" || fail "no line saying the status window cannot show"
grep -q "^tolvar: Starting up" "$out" || fail "the status texts are not on the terminal"
stop_tolvar

# An X server of our own, killed under the running game, then back.
claim_display || { echo "tolvar_display: no free display number; skipped"; exit 77; }
start_server
start_tolvar served
focus_window '^snow$' "$LIMIT" >/dev/null || fail "no game window"
await "$err" ": game state 0$" "game running"
grep -q "no status window" "$err" && fail "the status window did not show on a served display"
crash_logs=$(ls "$logs" | grep -c '^exc')
kill -9 "$server"
wait "$server" 2>/dev/null
server=
await "$sane" "^snow.exe ended: window: X display $DISPLAY lost at: " "reason of the lost display in sane.log"
grep -q "^snow.exe ABNORMALLY exited  at: " "$sane" || fail "the game's end is not logged as its abnormal end"
grep -q "^snow: the window's display was lost: the game ends" "$err" || fail "the game did not say it ends"
[ "$(grep -c '^process_dispatch returned' "$err")" -eq 1 ] || fail "the game did not end its normal way once"
grep -qE "terminate called|X connection to .* broken" "$err" && fail "the game aborted"
[ "$(ls "$logs" | grep -c '^exc')" -eq "$crash_logs" ] || fail "a crash log was written"
start_server
focus_window '^snow$' "$LIMIT" >/dev/null || fail "no game window once the server came back"
await "$sane" "^snow.exe restarted at: " "restart logged"
stop_tolvar
tail -n 1 "$sane" | grep -q "^snow.exe NORMALLY exited  at: " || fail "the stop is not logged as the game's normal end"
kill "$server"
wait "$server" 2>/dev/null
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "tolvar_display: passed"

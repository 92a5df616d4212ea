#!/usr/bin/env bash
# window_refused.sh SNOW DIAG MKDATA XCLOSE DIR: the game and the diagnostics asked for a window
# on an X display nobody serves. Each says which display refused it and ends non-zero (the game
# 1, the diagnostics 3: their abnormal ends) within seconds, never running on with its picture
# going nowhere. Then the display's server comes while the game still tries (as after a reset):
# its window opens there. That server resets when its last client leaves (the tests' others run
# with -noreset): the game's window closed, the diagnostics start at once, as tolvar starts them
# after F2, and their window opens all the same.
set -u
. "$(dirname "$0")/xwindow.sh"
snow=$1 diag=$2 mkdata=$3 xclose=$4 dir=$5
LIMIT=30  # seconds a refusal may take (a sanitized program on a loaded machine)
window_cabinet window_refused "$mkdata" "$dir" Xvfb
games="$dir/cabinet/Tavren Games"

claim_display || { echo "window_refused: no free display number; skipped"; exit 77; }
display=$DISPLAY
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SNOW_OPTIONS DIAG_OPTIONS CABINET_ROOT

pid= server= err=
fail()
{
  echo "window_refused: $*"
  [ -n "$err" ] && { echo "--- its stderr (last lines):"; tail -n 20 "$err"; }
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null
  exit 1
}

# start NAME FOLDER PROGRAM [ARGUMENTS]: the program in its folder, its stderr in $err.
start()
{
  err=$dir/$1.err
  (cd "$2" && exec "${@:3}" 2>"$err" </dev/null >/dev/null) &
  pid=$!
}

# ended_with CODE: the program ends with CODE within LIMIT seconds.
ended_with()
{
  local rc
  for _ in $(seq $((LIMIT * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "still running $LIMIT s after it was started"
  wait "$pid"
  rc=$?
  [ "$rc" -eq "$1" ] || fail "ended with $rc, not $1"
  pid=
}

# Nobody serves the display.
start snow "$games/Snow" "$snow" --frames 300
ended_with 1
grep -q "^window: no window on X display $display: " "$err" || fail "snow: no line naming the display"
grep -qx "snow: no window: the game ends (--headless runs without one)" "$err" || fail "snow: no line saying the game ends"
grep -q ": game state " "$err" && fail "snow: the game ran without its window"
start diag "$games/Diagnostics" "$diag"
ended_with 3
grep -q "^window: no window on X display $display: " "$err" || fail "diag: no line naming the display"
grep -qx "diag: no window: the diagnostics end (--headless runs without one)" "$err" ||
  fail "diag: no line saying the diagnostics end"

# The server comes while the game tries again.
start snow "$games/Snow" "$snow"
for _ in $(seq $((LIMIT * 10))); do
  grep -q "^window: X display $display refused a window (.*); trying again" "$err" && break
  kill -0 "$pid" 2>/dev/null || fail "snow: ended before it tried again"
  sleep 0.1
done
grep -q "trying again" "$err" || fail "snow: no line saying it tries again"
serve_display -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1
window=$(focus_window '^snow$' 60) || fail "snow: no window once the server came"
close_and_wait "$xclose" "$window" "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "snow: ended with $rc once its window was closed"
pid=

# Its last client gone, the server resets as the diagnostics open their window.
start diag "$games/Diagnostics" "$diag"
window=$(focus_window '^Diagnostics$' 60) || fail "diag: no window on the server that reset"
close_and_wait "$xclose" "$window" "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "diag: ended with $rc once its window was closed"
pid=
kill "$server"
wait "$server" 2>/dev/null
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_refused: passed"

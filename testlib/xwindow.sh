# Sourced by the window tests (run under xvfb-run-test).
# window_cabinet TEST MKDATA DIR: a window test's start: skipped (77) without xdotool, DIR made
# anew with the sample cabinet in DIR/cabinet (1 when mkdata fails).
window_cabinet()
{
  command -v xdotool >/dev/null || { echo "$1: xdotool is not installed; skipped"; exit 77; }
  rm -rf "$3" && mkdir -p "$3"
  "$2" "$3/cabinet" >/dev/null || { echo "$1: mkdata failed"; exit 1; }
}

# focus_window NAME SECONDS: finds a shown window whose name matches NAME and gives it the
# focus, trying again until SECONDS have passed: a busy machine shows it late, and a window the
# toolkit replaces while it starts goes away between the search and the focus. Prints its id.
focus_window()
{
  local name=$1 deadline=$((SECONDS + $2)) window
  while [ "$SECONDS" -lt "$deadline" ]; do
    for window in $(xdotool search --onlyvisible --name "$name" 2>/dev/null); do
      if timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null; then
        echo "$window"
        return 0
      fi
    done
    sleep 0.2
  done
  return 1
}

# report_x: a failure's line on the X server: its screen (or why it cannot be reached) and the
# names of the windows shown now.
report_x()
{
  local window names=""
  for window in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    names+="\"$(xdotool getwindowname "$window" 2>/dev/null)\" "
  done
  echo "--- the X server: $(xdotool getdisplaygeometry 2>&1); windows shown: $names"
}

# close_and_wait XCLOSE WINDOW PID: closes the window as a window manager does and gives PID 5 s
# to end. Returns PID's exit code; 124 when it still runs, 125 when the close failed.
close_and_wait()
{
  "$1" "$2" || return 125
  for _ in $(seq 100); do
    kill -0 "$3" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$3" 2>/dev/null && return 124
  wait "$3"
}

# The game's window tests, whose game runs as "$pid" with its stderr in "$err":
# game_fail MESSAGE...: says why the test (named by its script) failed, with the game's last
# lines of stderr, kills the game and exits 1.
game_fail()
{
  echo "$(basename "$0" .sh): $*"
  echo "--- the game's stderr (last lines):"
  tail -n 40 "$err"
  kill -9 "$pid" 2>/dev/null
  exit 1
}

# game_wait_state STATE SECONDS: waits for the game's line of that state, failing when the game
# ends first or SECONDS pass.
game_wait_state()
{
  local deadline=$((SECONDS + $2))
  until grep -q ": game state $1\$" "$err"; do
    kill -0 "$pid" 2>/dev/null || game_fail "the game ended before game state $1"
    [ "$SECONDS" -lt "$deadline" ] || game_fail "no game state $1 in $2 s"
    sleep 0.1
  done
}

# game_close XCLOSE WINDOW: closes the game's window; the game must end with exit 0 within 5 s.
game_close()
{
  close_and_wait "$1" "$2" "$pid"
  local rc=$?
  [ "$rc" -ne 125 ] || game_fail "xclose failed"
  [ "$rc" -ne 124 ] || game_fail "the game is still running 5 s after its window was closed"
  [ "$rc" -eq 0 ] || game_fail "the game ended with exit $rc"
}

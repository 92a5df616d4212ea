# Sourced by the window tests (run under xvfb-run-test).
# window_cabinet TEST MKDATA DIR [TOOL...]: a window test's start: skipped (77) without xdotool
# or a TOOL, DIR made anew with the sample cabinet in DIR/cabinet (1 when mkdata fails).
window_cabinet()
{
  local tool
  for tool in xdotool "${@:4}"; do
    command -v "$tool" >/dev/null || { echo "$1: $tool is not installed; skipped"; exit 77; }
  done
  rm -rf "$3" && mkdir -p "$3"
  "$2" "$3/cabinet" >/dev/null || { echo "$1: mkdata failed"; exit 1; }
}

# claim_display: sets and exports DISPLAY to a number no server holds, claimed by a lock file
# naming this shell as a server's names it: other tests' claims and X servers pass it by, where a
# number only checked free could be taken by both. The claims are given up on exit.
# serve_display ARGUMENTS...: an X server (Xvfb) on the claimed DISPLAY, in the background, its
# pid in $server. The claim is given up just before, for the server to take.
# display_ready: waits until the server accepts clients (a program started before finds no
# display); 1 when the server ended or a minute passed.
claimed=()
claim_display()
{
  local n
  for _ in $(seq 50); do
    n=$((300 + RANDOM % 600))
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    if (set -C; printf '%10d\n' $$ >"/tmp/.X$n-lock") 2>/dev/null; then
      claimed+=("/tmp/.X$n-lock")
      trap unclaim_displays EXIT
      export DISPLAY=:$n
      return 0
    fi
  done
  return 1
}
unclaim_displays()
{
  local lock
  for lock in "${claimed[@]}"; do
    [ "$(cat "$lock" 2>/dev/null)" = "$(printf '%10d' $$)" ] && rm -f "$lock"
  done
}
serve_display()
{
  unclaim_displays
  Xvfb "$DISPLAY" "$@" &
  server=$!
}
display_ready()
{
  local deadline=$((SECONDS + 60))
  until xdotool getdisplaygeometry >/dev/null 2>&1; do
    kill -0 "$server" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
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

# The diagnostics' window tests, whose diagnostics shoot each changed screen into "$shots"
# (DIAG_OPTIONS --shots) and whose script has a fail function:
# shot_count: the screens shot so far.
# shots_beyond COUNT TENTHS: waits (up to TENTHS tenths of a second) until the diagnostics have
# shot more than COUNT screens.
# press KEY [TIMES]: a key held for 200 ms and let go for 100 ms (the board is scanned every
# 10 ms; held for 750 ms it would repeat), then the wait for the screen it changes. One xdotool
# sends the key's down, the hold and its up, so a loaded machine slow to start a program cannot
# stretch the hold into a repeat. A press that a busy machine kept from being seen changes
# nothing in 2 minutes: it is pressed again (a slow screen is not a lost press: pressed again,
# it would move twice).
shot_count() { find "$shots" -name '*.png' 2>/dev/null | wc -l; }
shots_beyond()
{
  for _ in $(seq "$2"); do
    [ "$(shot_count)" -gt "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
press()
{
  local key=$1 times=${2:-1} before
  for _ in $(seq "$times"); do
    for attempt in 1 2 3; do
      before=$(shot_count)
      xdotool keydown "$key" sleep 0.2 keyup "$key" sleep 0.1 || fail "cannot type $key"
      shots_beyond "$before" 1200 && break
      [ "$attempt" = 3 ] && fail "no new screen after $key"
    done
  done
}

# term_and_wait PID SECONDS: SIGTERM to PID, then gives it SECONDS to end; 1 when it still runs.
term_and_wait()
{
  kill -TERM "$1"
  for _ in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The game's window tests, whose game (or tolvar) runs as "$pid" with its stderr in "$err":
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

# await FILE PATTERN WHAT: waits for a line of FILE matching PATTERN (grep -E) while "$pid" runs,
# for up to $LIMIT seconds; the caller's fail says what did not come.
await()
{
  local deadline=$((SECONDS + LIMIT))
  until grep -qE -- "$2" "$1" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "tolvar ended before $3"
    [ "$SECONDS" -lt "$deadline" ] || fail "no $3 in $LIMIT s"
    sleep 0.1
  done
}

# expect PATTERN: waits (a minute at most: a busy machine) for a line of "$err" after the first
# $seen that matches PATTERN (grep -E), and moves $seen to it.
seen=0
expect()
{
  local n deadline=$((SECONDS + 60))
  while :; do
    n=$(tail -n +$((seen + 1)) "$err" | grep -n -m1 -E "$1" | cut -d: -f1)
    if [ -n "$n" ]; then
      seen=$((seen + n))
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || game_fail "the program ended (waiting for \"$1\")"
    [ "$SECONDS" -lt "$deadline" ] || game_fail "no line \"$1\" in 60 s"
    sleep 0.05
  done
}

# key KEY WORD: holds KEY until the game's coin-door word reads WORD, then lets go until it reads 0.
key()
{
  xdotool keydown "$1"
  expect "player switches 00000000, coin door $2,"
  xdotool keyup "$1"
  expect "player switches 00000000, coin door 00000000,"
}

# attack_until REGEX TRIES: presses and lets go attack (space) until the game's line for the
# press matches REGEX: a held control's value shows only in a switch line. The line read last is
# in $line; 1 when TRIES presses did not show it.
attack_until()
{
  local try
  for try in $(seq "$2"); do
    xdotool keydown space
    expect "player switches 00000080, coin door 00000000,"
    line=$(sed -n "${seen}p" "$err")
    xdotool keyup space
    expect "player switches 00000000, coin door 00000000,"
    [[ "$line" =~ $1 ]] && return 0
  done
  return 1
}

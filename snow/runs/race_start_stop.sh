#!/usr/bin/env bash
# race_start_stop.sh SNOW MKDATA DIR WAY [TRIALS SPAN_MS]: the game on the real clock (its frames
# on a game thread, its stop on the first thread), straight into a race, asked to stop at moments
# after its "game state 7" line, WAY:
#   sigterm       headless, by SIGTERM: ends with 143 (128 + the signal)
#   escape XCLOSE in a window, by Escape typed into it: ends with 0
#   close XCLOSE  in a window, closed as a window manager does (XCLOSE): ends with 0
# (the window ways run inside an X server of their own: testlib/xvfb-run-test). The moments:
# every 5 ms through the race's load and first frames (100 ms; the start asks for frames as the
# stop ends them), then every third frame to the end of the race's first second; or TRIALS
# moments spread evenly over SPAN_MS. Each trial ends the game's own way: its code, through its
# pump once, no abort, and the next start takes the CMOS image whole. Prints how many aborted.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 dir=$3 way=$4
case $way in
  sigterm) xclose= trials=${5:-40} span_ms=${6:-} ;;
  escape|close) xclose=$5 trials=${6:-40} span_ms=${7:-} ;;
  *) echo "race_start_stop: no way $way"; exit 2 ;;
esac
LIMIT=30  # seconds a stop may take (a sanitized game on a loaded machine)
if [ -n "$xclose" ]; then
  command -v xdotool >/dev/null || { echo "race_start_stop: xdotool is not installed; skipped"; exit 77; }
fi
rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/cabinet" >/dev/null 2>&1 || { echo "race_start_stop: mkdata failed"; exit 1; }
cd "$dir/cabinet/Tavren Games/Snow"

failures=0 aborted=0
fail()
{
  echo "race_start_stop: $way, trial $trial (${delay_ms} ms after the load began): $*"
  echo "--- the game's stderr (last lines):"
  tail -n 15 "$err"
  failures=$((failures + 1))
}

# The moment of a trial, in milliseconds after the load's line.
moment()
{
  if [ -n "$span_ms" ]; then
    echo $(($1 * span_ms / trials))
  elif [ "$1" -lt 20 ]; then
    echo $(($1 * 5))
  else
    echo $((100 + ($1 - 20) * 50))
  fi
}

# stop PID WINDOW: the trial's way of stopping the game.
stop()
{
  case $way in
    sigterm) kill -TERM "$1" ;;
    escape) xdotool key --window "$2" Escape ;;
    close) "$xclose" "$2" ;;
  esac
}

for ((trial = 0; trial < trials; trial++)); do
  delay_ms=$(moment "$trial")
  err=$dir/trial$trial.err
  if [ "$way" = sigterm ]; then
    GAME_FAST_START=1 SELECT_SKIP=1 "$snow" --headless 2>"$err" </dev/null >/dev/null &
    expected=143
  else
    GAME_FAST_START=1 SELECT_SKIP=1 "$snow" 2>"$err" </dev/null >/dev/null &
    expected=0
  fi
  pid=$! window=
  if [ -n "$xclose" ] && ! window=$(focus_window '^snow$' 60); then
    fail "no window named snow took the focus"
  fi
  for _ in $(seq 6000); do
    grep -q ': game state 7$' "$err" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  if ! grep -q ': game state 7$' "$err"; then
    fail "no race load in 60 s"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    continue
  fi
  sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
  stop "$pid" "$window" || fail "could not stop it"
  (sleep "$LIMIT"; kill -9 "$pid" 2>/dev/null) &
  watchdog=$!
  wait "$pid"
  rc=$?
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  if grep -q "terminate called" "$err" || [ "$rc" -eq 134 ]; then
    aborted=$((aborted + 1))
    fail "aborted (exit $rc)"
    continue
  fi
  [ "$rc" -eq "$expected" ] || { fail "exit $rc, not $expected"; continue; }
  [ "$(grep -c 'process_dispatch returned' "$err")" -eq 1 ] || fail "did not end through its pump once"
  if [ "$trial" -gt 0 ] && ! grep -q 'CMOS image .* taken (write' "$err"; then
    fail "the CMOS image the trial before wrote was not taken whole: $(grep 'CMOS image' "$err")"
  fi
done
echo "race_start_stop: $way: $aborted of $trials stops aborted the game"
[ "$failures" -eq 0 ] || exit 1
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "race_start_stop: $way passed"

#!/usr/bin/env bash
# race_start_stop.sh SNOW MKDATA DIR [TRIALS SPAN_MS]: the game headless on the real clock (its
# frames on a game thread, its stop on the first thread), straight into a race, asked to stop by
# SIGTERM at moments after its "game state 7" line: every 5 ms through the race's load and first
# frames (150 ms; the start asks for frames as the stop ends them), then every second frame to
# the end of the race's first second; or at TRIALS moments spread evenly over SPAN_MS. Each trial ends the
# game's own way: exit 143 (128 + SIGTERM), through its pump once, no abort, and the next start
# takes the CMOS image whole. Prints how many trials aborted.
set -u
snow=$1 mkdata=$2 dir=$3 trials=${4:-60} span_ms=${5:-}
LIMIT=30      # seconds a stop may take (a sanitized game on a loaded machine)
rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/cabinet" >/dev/null 2>&1 || { echo "race_start_stop: mkdata failed"; exit 1; }
cd "$dir/cabinet/Tavren Games/Snow"

failures=0 aborted=0 pid=
fail()
{
  echo "race_start_stop: trial $trial (${delay_ms} ms after the load began): $*"
  echo "--- the game's stderr (last lines):"
  tail -n 15 "$err"
  failures=$((failures + 1))
}

for ((trial = 0; trial < trials; trial++)); do
  if [ -n "$span_ms" ]; then
    delay_ms=$((trial * span_ms / trials))
  elif [ "$trial" -lt 30 ]; then
    delay_ms=$((trial * 5))
  else
    delay_ms=$((150 + (trial - 30) * 100 / 3))
  fi
  err=$dir/trial$trial.err
  GAME_FAST_START=1 SELECT_SKIP=1 "$snow" --headless 2>"$err" </dev/null >/dev/null &
  pid=$!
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
  kill -TERM "$pid"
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
  [ "$rc" -eq 143 ] || { fail "exit $rc, not 143"; continue; }
  [ "$(grep -c 'process_dispatch returned' "$err")" -eq 1 ] || fail "did not end through its pump once"
  if [ "$trial" -gt 0 ] && ! grep -q 'CMOS image .* taken (write' "$err"; then
    fail "the CMOS image the trial before wrote was not taken whole: $(grep 'CMOS image' "$err")"
  fi
done
echo "race_start_stop: $aborted of $trials stops aborted the game"
[ "$failures" -eq 0 ] || exit 1
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "race_start_stop: passed"

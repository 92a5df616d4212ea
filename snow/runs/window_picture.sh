#!/usr/bin/env bash
# window_picture.sh SNOW MKDATA XCLOSE DIR: run inside an X server of its own
# (testlib/xvfb-run-test, which names its screen's file in XVFB_SCREEN). The game in a window
# on the sample cabinet, straight into a race that drives itself: the X server's screen, as the
# window shows it, changes between two moments of the race (a window left on one frame while
# the game draws on behind it fails). Closing the window ends the game with 0.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 xclose=$3 dir=$4
for tool in xdotool md5sum; do
  command -v $tool >/dev/null || { echo "window_picture: $tool is not installed; skipped"; exit 77; }
done
[ -f "${XVFB_SCREEN:-}" ] || { echo "window_picture: the X server's screen is not readable; skipped"; exit 77; }
rm -rf "$dir" && mkdir -p "$dir"
"$mkdata" "$dir/cabinet" >/dev/null || { echo "window_picture: mkdata failed"; exit 1; }
err=$dir/stderr.txt
cd "$dir/cabinet/Tavren Games/Snow"
GAME_FAST_START=1 SELECT_SKIP=1 GAME_CYCLE_MODE=1 "$snow" 2>"$err" </dev/null &
pid=$!

fail()
{
  echo "window_picture: $*"
  echo "--- the game's stderr (last lines):"
  tail -n 40 "$err"
  kill -9 "$pid" 2>/dev/null
  exit 1
}

screen() { local sum; read -r sum _ < <(md5sum "$XVFB_SCREEN"); echo "$sum"; }

window=$(focus_window '^snow$' 60) || fail "no window named snow took the focus"
# The race (state 9) once its first frames have been shown.
deadline=$((SECONDS + 120))
while [ "$SECONDS" -lt "$deadline" ]; do
  grep -q ": game state 9$" "$err" && break
  kill -0 "$pid" 2>/dev/null || fail "the game ended before its race"
  sleep 0.1
done
grep -q ": game state 9$" "$err" || fail "no race in 120 s"
first=$(screen)
changed= deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ "$(screen)" != "$first" ] && { changed=1; break; }
  kill -0 "$pid" 2>/dev/null || fail "the game ended in its race"
  sleep 0.1
done
[ -n "$changed" ] || fail "the window's picture stood still for 60 s of a race"

close_and_wait "$xclose" "$window" "$pid"
rc=$?
[ "$rc" -ne 125 ] || fail "xclose failed"
[ "$rc" -ne 124 ] || fail "the game is still running 5 s after its window was closed"
[ "$rc" -eq 0 ] || fail "the game ended with exit $rc"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_picture: passed"

#!/usr/bin/env bash
# window_picture.sh SNOW MKDATA XCLOSE DIR: run inside an X server of its own
# (testlib/xvfb-run-test, which names its screen's file in XVFB_SCREEN). The game in a window
# on the sample cabinet, straight into a race that drives itself: the X server's screen, as the
# window shows it, changes between two moments of the race (a window left on one frame while
# the game draws on behind it fails). Closing the window ends the game with 0.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
snow=$1 mkdata=$2 xclose=$3 dir=$4
command -v md5sum >/dev/null || { echo "window_picture: md5sum is not installed; skipped"; exit 77; }
[ -f "${XVFB_SCREEN:-}" ] || { echo "window_picture: the X server's screen is not readable; skipped"; exit 77; }
window_cabinet window_picture "$mkdata" "$dir"
err=$dir/stderr.txt
cd "$dir/cabinet/Tavren Games/Snow"
GAME_FAST_START=1 SELECT_SKIP=1 GAME_CYCLE_MODE=1 "$snow" 2>"$err" </dev/null &
pid=$!

screen() { local sum; read -r sum _ < <(md5sum "$XVFB_SCREEN"); echo "$sum"; }

window=$(focus_window '^snow$' 60) || game_fail "no window named snow took the focus"
# The race (state 9) once its first frames have been shown.
game_wait_state 9 120
first=$(screen)
changed= deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ "$(screen)" != "$first" ] && { changed=1; break; }
  kill -0 "$pid" 2>/dev/null || game_fail "the game ended in its race"
  sleep 0.1
done
[ -n "$changed" ] || game_fail "the window's picture stood still for 60 s of a race"

game_close "$xclose" "$window"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "window_picture: passed"

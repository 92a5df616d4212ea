#!/usr/bin/env bash
# guidemo_window.sh GUIDEMO XCLOSE DIR: run inside an X server of its own (testlib/xvfb-run-test).
# Starts guidemo in a window, types Down Down Return into it, expects the second item's id on
# stdout, then closes the window and expects guidemo to end with exit 0 within seconds.
set -u
. "$(dirname "$0")/../../testlib/xwindow.sh"
guidemo=$1 xclose=$2 dir=$3
command -v xdotool >/dev/null || { echo "guidemo_window: xdotool is not installed; skipped"; exit 77; }
rm -rf "$dir" && mkdir -p "$dir"
out=$dir/stdout.txt err=$dir/stderr.txt
"$guidemo" >"$out" 2>"$err" </dev/null &
pid=$!

fail()
{
  echo "guidemo_window: $*"
  echo "--- stdout:"; cat "$out"
  echo "--- stderr:"; cat "$err"
  kill -9 "$pid" 2>/dev/null
  exit 1
}

window=$(focus_window '^guidemo$' 90) || fail "no window named guidemo took the focus"
xdotool key --delay 50 Down Down Return
for _ in $(seq 100); do
  grep -q "^chosen" "$out" && break
  kill -0 "$pid" 2>/dev/null || fail "guidemo ended"
  sleep 0.05
done
grep -qx "chosen 2" "$out" || fail "no \"chosen 2\" in 5 s"

close_and_wait "$xclose" "$window" "$pid"
rc=$?
[ "$rc" -ne 125 ] || fail "xclose failed"
[ "$rc" -ne 124 ] || fail "guidemo is still running 5 s after its window was closed"
[ "$rc" -eq 0 ] || fail "guidemo ended with exit $rc"
echo "guidemo_window: passed"

#!/usr/bin/env bash
# stop_signals.sh PROGRAM BINARY MKDATA DIR: run inside an X server of its own
# (testlib/xvfb-run-test). PROGRAM (snow or diag, BINARY) runs on the sample cabinet without
# tolvar, the game in a copy of its folder outside the cabinet, so on a private root of its own.
# Headless and in a window, asked to stop by each of SIGTERM, SIGINT and SIGHUP, it leaves by its
# own way out within seconds: exit code 128 + the signal (not killed by it), the game's private
# root removed. Started with SIGHUP ignored (nohup), it keeps SIGHUP ignored and runs on.
set -u
. "$(dirname "$0")/xwindow.sh"
kind=$1 program=$(realpath "$2") mkdata=$3 dir=$4
LIMIT=30  # seconds a stop may take (a sanitized program on a loaded machine)
window_cabinet stop_signals "$mkdata" "$dir"
dir=$(realpath "$dir")
unset CABINET_ROOT
# The diagnostics need the cabinet's registry (its games): they run in it, on its root.
case $kind in
  snow) cp -r "$dir/cabinet/Tavren Games/Snow" "$dir/alone" && folder=$dir/alone title='^snow$' ;;
  diag) folder="$dir/cabinet/Tavren Games/Diagnostics" title='^Diagnostics$' ;;
  *) echo "stop_signals: no program $kind"; exit 2 ;;
esac

pid= err= watchdog= reporter=
fail()
{
  echo "stop_signals: $kind $*"
  [ -n "$err" ] && { echo "--- its stderr (last lines):"; tail -n 30 "$err"; }
  report_x
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  exit 1
}

# report STATUS PIDFILE COMMAND...: runs COMMAND as its child, names its pid in PIDFILE and
# writes how it ended to STATUS: "exit N", or "signal N" when a signal killed it (a shell's
# wait reads both as 128 + N).
report()
{
  perl -e '
    my ($status, $pidfile, @command) = @ARGV;
    my $pid = fork() // die "fork: $!";
    if ($pid == 0) { exec(@command) or die "exec: $!" }
    open(my $p, ">", "$pidfile.new") or die; print $p "$pid\n"; close $p; rename("$pidfile.new", $pidfile);
    waitpid($pid, 0);
    open(my $s, ">", $status) or die;
    print $s (($? & 127) ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n";' "$@"
}

# A signal's bit in one of /proc's masks (SigIgn, SigCgt) of the program.
has_signal()
{
  local mask
  mask=$(sed -n "s/^$1:\t//p" "/proc/$pid/status") || return 1
  (( (16#$mask >> ($2 - 1)) & 1 ))
}

# The private root the program made: the folder of the owner file it holds locked.
private_root()
{
  local fd target
  for fd in /proc/"$pid"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    [[ $target == /tmp/cabinet*/WINNT/owner ]] && { echo "${target%/WINNT/owner}"; return 0; }
  done
  return 1
}

# start MODE [env arguments]: the program headless or in a window, running once it shows its
# first screen (the game its states; the diagnostics a shot of their menu).
start()
{
  local mode=$1 options=""
  shift
  err=$dir/$kind-$mode.err
  rm -rf "$dir/shots"
  [ "$mode" = headless ] && options=--headless
  rm -f "$dir/pid" "$dir/status"
  if [ "$kind" = snow ]; then
    (cd "$folder" && report "$dir/status" "$dir/pid" env "$@" SNOW_OPTIONS="$options" "$program" 2>"$err" </dev/null >/dev/null) &
  else
    (cd "$folder" && report "$dir/status" "$dir/pid" env "$@" DIAG_OPTIONS="$options --shots $dir/shots" "$program" 2>"$err" </dev/null >/dev/null) &
  fi
  reporter=$!
  until [ -f "$dir/pid" ]; do
    kill -0 "$reporter" 2>/dev/null || fail "$mode: could not start"
    sleep 0.05
  done
  pid=$(cat "$dir/pid")
  if [ "$mode" = window ]; then
    focus_window "$title" 60 >/dev/null || fail "$mode: no window named $title"
  fi
  for _ in $(seq 1200); do
    if [ "$kind" = snow ]; then
      grep -q ": game state " "$err" && return 0
    else
      [ -n "$(find "$dir/shots" -name '*.png' 2>/dev/null)" ] && return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "$mode: ended before its first screen"
    sleep 0.1
  done
  fail "$mode: no first screen in 120 s"
}

# stop SIGNAL: sends it and waits for the program's end (killed after LIMIT seconds); how it
# ended in $ended.
stop()
{
  kill -"$1" "$pid"
  (sleep "$LIMIT"; kill -9 "$pid" 2>/dev/null) &
  watchdog=$!
  wait "$reporter"
  kill "$watchdog" 2>/dev/null
  wait "$watchdog" 2>/dev/null
  ended=$(cat "$dir/status" 2>/dev/null)
}

# expect_end WHAT SIGNAL ROOT: ended by its own exit with 128 + SIGNAL, ROOT (if any) removed.
expect_end()
{
  local number
  number=$(kill -l "$2")
  [ "$ended" = "exit $((128 + number))" ] || fail "$1: SIG$2: $ended, not exit $((128 + number))"
  [ -z "$3" ] || [ ! -e "$3" ] || fail "$1: SIG$2: its private root $3 is left"
  pid=
}

# The private root the game made (none for the diagnostics).
root_of()
{
  [ "$kind" = snow ] || return 0
  private_root || fail "$1: no private root"
}

for mode in headless window; do
  for signal in TERM INT HUP; do
    start "$mode" --default-signal=INT,HUP
    for caught in TERM INT HUP; do
      has_signal SigCgt "$(kill -l $caught)" || fail "$mode: SIG$caught is not caught"
    done
    root=$(root_of "$mode")
    stop "$signal"
    expect_end "$mode" "$signal" "$root"
  done
done

# nohup: SIGHUP stays ignored, so it cannot end the run; SIGTERM still does.
start headless --default-signal=INT --ignore-signal=HUP
has_signal SigIgn "$(kill -l HUP)" || fail "nohup: SIGHUP is no longer ignored"
has_signal SigCgt "$(kill -l HUP)" && fail "nohup: SIGHUP is caught"
root=$(root_of nohup)
kill -HUP "$pid"
stop TERM
expect_end nohup TERM "$root"
rm -rf "$dir/cabinet"  # a failed run keeps its cabinet to be looked at
echo "stop_signals: $kind passed"

#!/bin/sh
# no_leftovers.sh PROGRAM ARGS...: runs the program with an empty /tmp of its own (a mount
# namespace) and fails when it leaves anything there. Skips (77) where no namespace can be made.
if ! unshare -r -m true 2>/dev/null; then
  echo "no user and mount namespaces here: skipped"
  exit 77
fi
exec unshare -r -m sh -c '
  mount -t tmpfs none /tmp || exit 77
  unset TMPDIR
  "$@" >/dev/null || exit 1
  left=$(ls -A /tmp)
  [ -z "$left" ] || { echo "left behind in /tmp: $left"; exit 1; }' sh "$@"

#!/bin/sh
# no_leftovers.sh PROGRAM ARGS...: runs the program with TMPDIR set to an empty folder of its own
# and fails when it leaves anything there.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
TMPDIR=$dir "$@" >/dev/null || exit 1
left=$(ls -A "$dir")
[ -z "$left" ] || { echo "left behind in TMPDIR: $left"; exit 1; }

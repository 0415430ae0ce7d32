#!/usr/bin/env bash
# Runs one of the programs under valgrind's memcheck in place of the bare binary:
#   memcheck.sh VALGRIND BINARY ARGS...
# An invalid access, or an uninitialised byte that reaches a system call (the
# output file, a message), ends the run with status 99 and the report on
# standard error. A run that ends with status 0 must also have released every
# heap block, reachable or not. A failed run ends through exit() with its
# blocks still held by program-wide variables, which is no leak, so only the
# successful run is held to that.
set -u
valgrind=$1
binary=$2
shift 2
# The report goes through a FIFO into memory, not into a file: valgrind writes
# it from the program's own process, which some cases hold to a file-size
# limit (ulimit -f) that a report of the blocks a failed run still holds
# would pass. Valgrind opens the FIFO above the program's descriptors, and the
# descriptor the report comes back on is closed for it, so the program sees
# neither; it stays the wrapper's own child, where the cases that signal it
# look for it.
scratch=$(mktemp -d) || exit 97
fifo=$scratch/report
mkfifo -m 600 "$fifo" || exit 97
exec {reader}< <(report=$(cat "$fifo"); printf '%s' "$report")
# Valgrind's start takes most of a short run's second: these spare it what the
# programs do not need, a debugger's server, the inlined frames that a build
# without optimisation has none of, and checks for code that rewrites itself.
run=("$valgrind" -q --log-file="$fifo" --error-exitcode=99 --leak-check=full --show-leak-kinds=all
     --errors-for-leak-kinds=none --vgdb=no --read-inline-info=no --smc-check=none "$binary" "$@")
# A program ended by a signal is the case's to report, not this shell's: its
# "File size limit exceeded" would land among the program's own messages.
# Standard error closed (a case may close it) leaves nothing to keep apart.
if true >&2; then
  exec {stderr}>&2
  { "${run[@]}" 2>&$stderr {stderr}>&- {reader}<&-; } 2>/dev/null
else
  "${run[@]}" {reader}<&-
fi
status=$?
# Should valgrind not have started, the reader still waits for a writer:
# opening the FIFO both ways and closing it gives it the end of its input.
exec {writer}<>"$fifo" {writer}>&-
report=$(cat <&$reader)
rm -rf "$scratch"
if [ "$status" -eq 99 ] || { [ "$status" -eq 0 ] && [ -n "$report" ]; }; then
  printf '%s\n' "$report" >&2
  status=99
fi
exit "$status"

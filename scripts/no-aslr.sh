#!/bin/sh
# Runs a command with the address space of its processes, and of theirs, laid out without
# randomization (setarch -R), or as it is where the system refuses that. Every wine program of
# the tests runs so. Debian's wine has no preloader to keep free the addresses that wine needs
# at fixed places, and Linux puts the heap of a program that is not position-independent, as
# wine's loader is, anywhere in the gigabyte above it: now and then (about one start in 5,000
# here) the heap covers 0x7ffe0000, where wine maps the page that every Windows process shares
# with the system, and wine ends with 1 before the program starts ("failed to map the shared
# user data: c0000018", which WINEDEBUG=-all keeps quiet).
#   scripts/no-aslr.sh COMMAND [ARGUMENTS...]
machine=$(uname -m)
if setarch "$machine" -R true 2>/dev/null; then
  exec setarch "$machine" -R "$@"
fi
exec "$@"

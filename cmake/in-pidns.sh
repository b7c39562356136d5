#!/bin/sh
# in-pidns.sh COMMAND [ARG...]: runs COMMAND in a fresh PID namespace with a
# /proc of its own (as root), so that its ps lists only the processes its tests
# start, never a client another test started. Where no namespace can
# be made, COMMAND runs as it is.
set -eu
if [ "$(id -u)" = 0 ] && unshare --pid --fork --mount-proc -- true >/dev/null 2>&1; then
  # A shell first, not COMMAND itself: the namespace's first process reaps
  # every orphan, and a test process must not take that part.
  exec unshare --pid --fork --mount-proc -- /bin/sh -c '"$@"; exit $?' sh "$@"
fi
exec "$@"

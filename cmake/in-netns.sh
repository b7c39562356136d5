#!/bin/sh
# in-netns.sh COMMAND [ARG...]: runs COMMAND in a fresh network and mount
# namespace (as root; otherwise in a user namespace mapping this user to root).
# Where no namespace can be made, COMMAND runs as it is: its tests then try
# themselves, and skip, or fail where CI is set.
set -eu
user=
[ "$(id -u)" = 0 ] || user="--user --map-root-user"
# shellcheck disable=SC2086 # $user is empty or two words
if unshare $user --net --mount -- true >/dev/null 2>&1; then
  exec unshare $user --net --mount -- "$@"
fi
exec "$@"

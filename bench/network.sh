#!/bin/sh
# network.sh BUILD_DIR: times the vm report of cn-hangzhou in a fresh network and
# mount namespace, with the resolver daemons of the host out of reach:
#  - nothing ever answers: the resolver (127.0.0.1:53) reads every query and
#    drops it, so each of the eight tests lasts until the 3 s limit; printed
#    next to the 24 s those eight tests take one after the other;
#  - every name is in /etc/hosts and listeners answer on every port: the cost of
#    the lookups (one getent per name) and the connections, next to the same
#    report with getent hidden, where c-ares reads the hosts file in-process.
# Medians of several runs.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qv=$(cd "${1:-build}" && pwd)/qv
[ -x "$qv" ] || { echo "network: no $qv" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "network: hyperfine is missing" >&2; exit 1; }
user=
[ "$(id -u)" = 0 ] || user="--user --map-root-user"

# The public and private-line names the vm report of cn-hangzhou tests.
names=$(for doc in console mqtt depot; do
  sed -n '/^cn-hangzhou:/,/^[^ ]/s/^  \(pub\|vpc\): *\([^ ]\{1,\}\)$/\2/p' "$here/../endpoints/$doc.yaml"
done)
[ "$(echo "$names" | wc -l)" -eq 6 ] || { echo "network: expected 6 names for cn-hangzhou" >&2; exit 1; }

# The inner script expands its own variables.
# shellcheck disable=SC2086,SC2016 # $user is empty or two words
exec unshare $user --net --mount -- sh -eu -c '
qv=$1 names=$2 here=$3
. "$here/lib.sh"
dir=$(mktemp -d)
pids=
trap "kill \$pids 2>/dev/null; rm -rf \$dir" EXIT
bench_namespace_files "$dir"

# Prints the median of the first command in a hyperfine JSON export, in seconds.
median() { grep -o "\"median\": *[0-9.]*" "$1" | head -n 1 | sed "s/.*: *//"; }

bench_silent_resolver
runs=5
hyperfine -N --style basic --runs $runs --export-json "$dir/silent.json" \
  "$qv -a network -r cn-hangzhou -t vm"
awk -v m="$(median "$dir/silent.json")" -v n=$runs "BEGIN { printf \"network vm report, no lookup answered: median %.3f s over %d runs; one after the other: 24 s bound (%.1fx)\n\", m, n, 24 / m }"

# Every name on a loopback address of its own; one listener per port takes
# every connection on any of them.
i=10
for name in $names; do i=$((i + 1)); echo "127.0.0.$i $name"; done >>"$dir/hosts"
perl -MSocket -MIO::Select -e "
  my \$sel = IO::Select->new;
  for my \$port (80, 443, 1883) {
    socket(my \$s, PF_INET, SOCK_STREAM, 0) or die \$!;
    setsockopt(\$s, SOL_SOCKET, SO_REUSEADDR, 1);
    bind(\$s, pack_sockaddr_in(\$port, INADDR_ANY)) or die \$!;
    listen(\$s, 128) or die \$!;
    \$sel->add(\$s);
  }
  while (my @ready = \$sel->can_read) { for (@ready) { accept(my \$c, \$_) and close \$c } }" &
pids="$pids $!"
bench_await "^ *[0-9]*: 00000000:075B .* 0A " /proc/net/tcp listeners
runs=30
hyperfine -N --style basic --warmup 3 --runs $runs --export-json "$dir/getent.json" \
  "$qv -a network -r cn-hangzhou -t vm"
# Without getent (a file that cannot be run in its place), qv falls back to c-ares.
: >"$dir/no-getent"
mount --bind "$dir/no-getent" /usr/bin/getent
[ ! -x /bin/getent ] || mount --bind "$dir/no-getent" /bin/getent
hyperfine -N --style basic --warmup 3 --runs $runs --export-json "$dir/ares.json" \
  "$qv -a network -r cn-hangzhou -t vm"
awk -v g="$(median "$dir/getent.json")" -v a="$(median "$dir/ares.json")" -v n=$runs "BEGIN { printf \"network vm report, every name in /etc/hosts, listeners answering: median %.1f ms with getent, %.1f ms with c-ares (getent hidden), over %d runs each\n\", g * 1000, a * 1000, n }"
' network "$qv" "$names" "$here"

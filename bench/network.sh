#!/bin/sh
# network.sh BUILD_DIR: times the network action when nothing ever answers. The
# vm report of cn-hangzhou runs in a fresh network and mount namespace whose
# resolver (127.0.0.1:53) reads every query and drops it, so each of its eight
# tests lasts until the 3 s limit; the median of several runs is printed next
# to the 24 s those eight tests take one after the other.
set -eu
qv=$(cd "${1:-build}" && pwd)/qv
[ -x "$qv" ] || { echo "network: no $qv" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "network: hyperfine is missing" >&2; exit 1; }
runs=5
user=
[ "$(id -u)" = 0 ] || user="--user --map-root-user"

# The inner script expands its own variables.
# shellcheck disable=SC2086,SC2016 # $user is empty or two words
exec unshare $user --net --mount -- sh -eu -c '
qv=$1 runs=$2
dir=$(mktemp -d)
trap "kill \$resolver 2>/dev/null; rm -rf \$dir" EXIT
ip link set lo up
printf "127.0.0.1 localhost\n" >"$dir/hosts"
printf "nameserver 127.0.0.1\n" >"$dir/resolv.conf"
printf "hosts: files dns\n" >"$dir/nsswitch.conf"
for f in hosts resolv.conf nsswitch.conf; do mount --bind "$dir/$f" "/etc/$f"; done
perl -MSocket -e "
  socket(my \$s, PF_INET, SOCK_DGRAM, 0) or die \$!;
  bind(\$s, pack_sockaddr_in(53, inet_aton(q(127.0.0.1)))) or die \$!;
  while (defined recv(\$s, my \$query, 4096, 0)) {}" &
resolver=$!
# Until it is bound a query would be refused at once, not dropped.
tries=0
until grep -q "^ *[0-9]*: 0100007F:0035 " /proc/net/udp; do
  tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "network: resolver did not start" >&2; exit 1; }
  sleep 0.05
done
hyperfine -N --style basic --runs "$runs" --export-json "$dir/times.json" \
  "$qv -a network -r cn-hangzhou -t vm"
median=$(grep -o "\"median\": *[0-9.]*" "$dir/times.json" | head -n 1 | sed "s/.*: *//")
awk -v m="$median" "BEGIN { printf \"network vm report, no lookup answered: median %.3f s over %d runs; one after the other: 24 s bound (%.1fx)\n\", m, $runs, 24 / m }"
' network "$qv" "$runs"

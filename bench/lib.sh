# Shared by the benchmark scripts of this folder (sourced, not run, after
# setting here to this folder): the build and work directories, the
# catalogue's identifiers, the generated log trees and the measurements.

# Sets build (BUILD_DIR, the first argument after NAME), qv, work
# (BUILD_DIR/NAME), tree, ids (the catalogue's identifiers, written there),
# out (each command's output) and before (QV_BENCH_BEFORE: a qv built
# before a change, to time beside, or empty).
bench_start() {
  build=$(cd "${2:?usage: $0 BUILD_DIR}" && pwd)
  qv=$build/qv
  work=$build/$1
  tree=$work/tree
  ids=$work/identifiers.txt
  out=$work/out
  before=${QV_BENCH_BEFORE:-}
  mkdir -p "$work" "$out"
  bench_identifiers "$ids"
}

# Writes the catalogue's identifiers, one a line, to $1; fails unless every
# identifier line of recipe/recipe.yaml was read, however many there are.
bench_identifiers() {
  catalogue="$here/../recipe/recipe.yaml"
  sed -n 's/^  - identifier: "\(.*\)"$/\1/p' "$catalogue" > "$1.new"
  listed=$(grep -c 'identifier:' "$catalogue")
  read_=$(wc -l < "$1.new")
  [ "$read_" -gt 0 ] && [ "$read_" -eq "$listed" ] || {
    echo "read $read_ of $listed identifiers in recipe/recipe.yaml" >&2; return 1; }
  mv "$1.new" "$1"
}

# Makes the tree with make_log_tree and the arguments given (the identifiers
# file is passed first, after a leading --MODE), once: it is kept while the
# generator, the identifiers and the arguments stay the same. Then reads it
# all, so the page cache is warm.
bench_tree() {
  generator=$work/make_log_tree
  stamp=$(cat "$here/make_log_tree.cc" "$ids" | cksum | cut -d' ' -f1)-$*
  if [ "$(cat "$tree/.stamp" 2>/dev/null)" != "$stamp" ]; then
    echo "generating the log tree in $tree ..."
    c++ -O2 -std=c++20 -o "$generator" "$here/make_log_tree.cc"
    rm -rf "$tree"
    case $1 in
      --*) mode=$1; shift; "$generator" "$mode" "$ids" "$tree" "$@" ;;
      *) "$generator" "$ids" "$tree" "$@" ;;
    esac
    echo "$stamp" > "$tree/.stamp"
  fi
  find "$tree" -type f -exec cat {} + > /dev/null
}

# Sets medians, users and systems: hyperfine's figures in $work/times.json,
# one a command in its order, separated by spaces.
bench_times() {
  medians=$(grep -o '"median": *[0-9.e-]*' "$work/times.json" | sed 's/.*: *//' | tr '\n' ' ')
  users=$(grep -o '"user": *[0-9.e-]*' "$work/times.json" | sed 's/.*: *//' | tr '\n' ' ')
  systems=$(grep -o '"system": *[0-9.e-]*' "$work/times.json" | sed 's/.*: *//' | tr '\n' ' ')
}

# The peak resident set size of $@, in KiB (GNU time, Debian package "time");
# its output goes to $out/rss-run.
bench_rss() {
  [ -x /usr/bin/time ] || { echo "/usr/bin/time is missing: apt-get install time" >&2; return 1; }
  /usr/bin/time -o "$work/rss" -f %M "$@" > "$out/rss-run"
  cat "$work/rss"
}

# The system calls $@ makes (strace -c -f, Debian package strace), one number.
bench_syscalls() {
  command -v strace > /dev/null || { echo "strace is missing: apt-get install strace" >&2; return 1; }
  strace -c -f -o "$work/strace.txt" "$@" > /dev/null
  awk '$NF == "total" { print $4 }' "$work/strace.txt"
}

# The rest runs inside a fresh network and mount namespace (unshare --net
# --mount), with pids holding the background processes to stop on exit.

# Brings loopback up, puts the host's resolver daemons out of reach, and binds
# over /etc a hosts file of localhost alone, a resolv.conf naming 127.0.0.1 and
# an nsswitch.conf of "files dns", all kept in directory $1 (hosts may grow).
bench_namespace_files() {
  ip link set lo up
  for d in /run/systemd/resolve /run/nscd; do [ ! -d $d ] || mount -t tmpfs -o size=4k none $d; done
  printf "127.0.0.1 localhost\n" >"$1/hosts"
  printf "nameserver 127.0.0.1\n" >"$1/resolv.conf"
  printf "hosts: files dns\n" >"$1/nsswitch.conf"
  for f in hosts resolv.conf nsswitch.conf; do mount --bind "$1/$f" "/etc/$f"; done
}

# bench_await PATTERN FILE WHAT: waits up to 5 s for a line of FILE to match PATTERN.
bench_await() {
  tries=0
  until grep -q "$1" "$2"; do
    tries=$((tries + 1)); [ $tries -lt 100 ] || { echo "$3 did not start" >&2; exit 1; }
    sleep 0.05
  done
}

# A resolver on 127.0.0.1:53 that reads every query and never answers, so that
# every lookup lasts until its limit; returns once it is bound (before, a query
# would be refused at once, not dropped).
bench_silent_resolver() {
  perl -MSocket -e '
    socket(my $s, PF_INET, SOCK_DGRAM, 0) or die $!;
    bind($s, pack_sockaddr_in(53, inet_aton(q(127.0.0.1)))) or die $!;
    while (defined recv($s, my $query, 4096, 0)) {}' &
  pids="$pids $!"
  bench_await "^ *[0-9]*: 0100007F:0035 " /proc/net/udp "the silent resolver"
}

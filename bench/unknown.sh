#!/bin/sh
# What marking the error lines no recipe knows costs. On a tree where every
# fifth line is one, of 50 kinds, against the same tree without them, both
# pinned to one processor: the CPU time per unknown error line (the
# difference divided by their number). With QV_BENCH_BEFORE naming a qv built
# before the kinds, the plain check of the bench tree (an error line in
# 20,000, a warning in six) beside it. Prints each figure against its target.
# Usage: bench/unknown.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bytes=${QV_BENCH_UNKNOWN_BYTES:-268435456}
bench_start bench-unknown-without "$@"
bench_tree --without-errors "$bytes"
without=$tree
bench_start bench-unknown "$@"
bench_tree --errors "$bytes"
with=$tree
errors=$(( $(find "$with" -type f -name '*.log' -exec cat {} + | wc -l) -
           $(find "$without" -type f -name '*.log' -exec cat {} + | wc -l) ))

# The known problems are the same in both: the error lines add none.
"$qv" -t vm -l "$with" | sed 1d > "$out/with"
"$qv" -t vm -l "$without" | sed 1d > "$out/without"
cmp -s "$out/with" "$out/without" || { echo "the error lines changed the report" >&2; exit 1; }

set --
[ -z "$before" ] || set -- -n plain-before "'$before' -t vm -l '$without' > /dev/null" \
                         -n plain "'$qv' -t vm -l '$without' > /dev/null"
hyperfine --style basic --warmup 1 --min-runs 10 --export-json "$work/times.json" \
  -n without "taskset -c 0 '$qv' -t vm -l '$without' > /dev/null" \
  -n with "taskset -c 0 '$qv' -t vm -l '$with' > /dev/null" \
  -n with-v "taskset -c 0 '$qv' -v -t vm -l '$with' > /dev/null" "$@" >/dev/null
rss=$(bench_rss "$qv" -v -t vm -l "$with")
bench_times
awk -v m="$medians" -v u="$users" -v s="$systems" -v errors="$errors" -v rss="$rss" -v before_set="${before:+1}" '
function verdict(value, target) { return value <= target ? "ok" : "MISSED" }
BEGIN {
  split(m, wall, " "); split(u, user, " "); split(s, sys, " ")
  for (k = 1; k <= 5; ++k) cpu[k] = user[k] + sys[k]
  printf "trees: %d unknown error lines of 50 kinds, a fifth of the lines, and the same tree without them\n", errors
  printf "one core       without: wall %.3f cpu %.3f  with: wall %.3f cpu %.3f  with -v: wall %.3f cpu %.3f\n",
         wall[1], cpu[1], wall[2], cpu[2], wall[3], cpu[3]
  per = (cpu[2] - cpu[1]) / errors * 1e6
  per_v = (cpu[3] - cpu[1]) / errors * 1e6
  printf "per error line %.3f us of cpu (<= 2 %s), with -v %.3f us\n", per, verdict(per, 2), per_v
  if (before_set) {
    printf "plain check    before: wall %.3f cpu %.3f  now: wall %.3f cpu %.3f\n", wall[4], cpu[4], wall[5], cpu[5]
    printf "now / before   wall %.3f, cpu %.3f (<= 1.05 %s)\n", wall[5] / wall[4], cpu[5] / cpu[4],
           verdict(wall[5] / wall[4], 1.05)
  }
  printf "qv -v peak RSS on the tree with them %.1f MiB\n", rss / 1024
}'

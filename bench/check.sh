#!/bin/sh
# Times `qv -t vm -l TREE` against GNU grep, ripgrep (one thread) and cat on a
# generated 1 GiB client log tree, on a warm page cache, and `qv -v` against
# `qv` and `qv -json` against `qv`, and qv with its standard error on a
# terminal (where it draws its progress line) against the same run with it on
# /dev/null, both behind script(1)'s terminal; prints the medians, the ratios
# against their targets and qv's peak resident memory, with and without -v.
# With QV_BENCH_BEFORE naming a qv built before a change, that qv runs beside.
# Usage: bench/check.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_start bench-check "$@"
bench_tree "${QV_BENCH_BYTES:-1073741824}"

# Every command writes its output to a file: GNU grep stops at its first match
# when it writes to /dev/null. cat's bytes go nowhere: reading them is the floor.
# ripgrep would skip the tree when the build directory is git-ignored.
set --
[ -z "$before" ] || set -- -n qv-before "'$before' -t vm -l '$tree' > '$out/qv-before'"
hyperfine --style basic --warmup 2 --min-runs 10 --export-json "$work/times.json" \
  -n qv "'$qv' -t vm -l '$tree' > '$out/qv'" \
  -n grep "grep -rFc -f '$ids' '$tree' > '$out/grep'" \
  -n rg "rg -j1 --no-ignore -F -c -f '$ids' '$tree' > '$out/rg'" \
  -n cat "cat '$tree'/*/* > /dev/null" \
  -n qv-v "'$qv' -v -t vm -l '$tree' > '$out/qv-v'" \
  -n qv-json "'$qv' -json -t vm -l '$tree' > '$out/qv-json'" \
  -n qv-quiet-tty "script -qec \"TERM=xterm '$qv' -t vm -l '$tree' > '$out/qv-quiet-tty' 2>/dev/null\" /dev/null" \
  -n qv-tty "script -qec \"TERM=xterm '$qv' -t vm -l '$tree' > '$out/qv-tty'\" /dev/null" "$@" >/dev/null

# The runs are only comparable if each command did its whole job.
grep_total=$(awk -F: '{ n += $NF } END { print n }' "$out/grep")
rg_total=$(awk -F: '{ n += $NF } END { print n }' "$out/rg")
[ "$grep_total" = "$rg_total" ] && [ "$grep_total" -gt 0 ] || {
  echo "grep and rg disagree: $grep_total against $rg_total matching lines" >&2; exit 1; }
grep -q '检测到如下问题' "$out/qv" || { echo "qv found nothing in the tree" >&2; exit 1; }
grep -q '^  .* first at ' "$out/qv-v" && grep -v '^  ' "$out/qv-v" | cmp -s - "$out/qv" || {
  echo "qv -v did not add its lines to the plain report" >&2; exit 1; }
grep -q '"outcome":"problems_found"' "$out/qv-json" || { echo "qv -json found nothing in the tree" >&2; exit 1; }
cmp -s "$out/qv-tty" "$out/qv" && cmp -s "$out/qv-quiet-tty" "$out/qv" || {
  echo "qv with a terminal on standard error wrote another report" >&2; exit 1; }
[ -z "$before" ] || cmp -s "$out/qv" "$out/qv-before" || { echo "qv and qv-before differ" >&2; exit 1; }

# Peak resident set size of one more qv run, with and without -v.
rss=$(bench_rss "$qv" -t vm -l "$tree")
rss_v=$(bench_rss "$qv" -v -t vm -l "$tree")

# Medians of wall time decide the targets; user + system CPU time is printed
# beside them, as it stays meaningful when other work shares the machine.
bench_times
awk -v m="$medians" -v u="$users" -v s="$systems" -v rss="$rss" -v rss_v="$rss_v" -v lines="$grep_total" '
function verdict(ratio, target) { return ratio <= target ? "ok" : "MISSED" }
function row(name, qv, grep, rg, cat) {
  printf "%-14s qv %.3f  grep %.3f  rg -j1 %.3f  cat %.3f\n", name, qv, grep, rg, cat
}
function ratios(name, qv, grep, rg, cat) {
  printf "%-14s qv/grep %.3f (<= 0.3 %s)  qv/rg %.3f (<= 0.15 %s)  qv/cat %.3f (<= 1.8 %s)\n", name,
         qv / grep, verdict(qv / grep, 0.3), qv / rg, verdict(qv / rg, 0.15), qv / cat, verdict(qv / cat, 1.8)
}
BEGIN {
  split(m, wall, " "); split(u, user, " "); split(s, sys, " ")
  for (k = 1; k <= 9; ++k) cpu[k] = user[k] + sys[k]
  printf "tree: 1 GiB in 80 files, %d matching lines\n", lines
  row("median wall s", wall[1], wall[2], wall[3], wall[4])
  row("mean cpu s", cpu[1], cpu[2], cpu[3], cpu[4])
  ratios("wall", wall[1], wall[2], wall[3], wall[4])
  ratios("cpu", cpu[1], cpu[2], cpu[3], cpu[4])
  printf "qv -v         median wall s %.3f, mean cpu s %.3f\n", wall[5], cpu[5]
  printf "qv -v / qv    wall %.3f, cpu %.3f (<= 1.03 %s)\n", wall[5] / wall[1], cpu[5] / cpu[1],
         verdict(wall[5] / wall[1], 1.03)
  printf "qv -json      median wall s %.3f, mean cpu s %.3f\n", wall[6], cpu[6]
  printf "qv -json / qv wall %.3f, cpu %.3f (<= 1.03 %s)\n", wall[6] / wall[1], cpu[6] / cpu[1],
         verdict(wall[6] / wall[1], 1.03)
  printf "qv, terminal   median wall s %.3f, mean cpu s %.3f (progress line on)\n", wall[8], cpu[8]
  printf "progress cost  wall %.3f, cpu %.3f (<= 1.01 %s): against the same run with standard error on /dev/null\n",
         wall[8] / wall[7], cpu[8] / cpu[7], verdict(wall[8] / wall[7], 1.01)
  if (9 in wall) {
    printf "qv-before     median wall s %.3f, mean cpu s %.3f\n", wall[9], cpu[9]
    printf "qv / before   wall %.3f, cpu %.3f (<= 1 %s)\n", wall[1] / wall[9], cpu[1] / cpu[9], verdict(wall[1] / wall[9], 1)
  }
  printf "qv peak RSS %.1f MiB, with -v %.1f MiB (< 32 %s)\n", rss / 1024, rss_v / 1024,
         rss < 32768 && rss_v < 32768 ? "ok" : "MISSED"
}'

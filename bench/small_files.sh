#!/bin/sh
# Times `qv -t vm -l TREE` against GNU grep, ripgrep on one thread and ripgrep
# on all on a generated tree of many small job logs (30 days of 5,000 logs of
# about 1 KiB), on a warm page cache; counts the system calls each makes per
# file and qv's peak resident memory; prints medians and ratios against their
# targets. With QV_BENCH_BEFORE naming a qv built before a change, that qv runs beside.
# Usage: bench/small_files.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_start bench-small "$@"
bench_tree --jobs "${QV_BENCH_SMALL_DAYS:-30}" "${QV_BENCH_SMALL_FILES:-5000}"
files=$(find "$tree" -mindepth 2 -type f | wc -l)

# Every command writes its output to a file, as in check.sh; ripgrep would
# skip the tree when the build directory is git-ignored.
set --
[ -z "$before" ] || set -- -n qv-before "'$before' -t vm -l '$tree' > '$out/qv-before'"
hyperfine --style basic --warmup 2 --min-runs 10 --export-json "$work/times.json" \
  -n qv "'$qv' -t vm -l '$tree' > '$out/qv'" \
  -n grep "grep -rFc -f '$ids' '$tree' > '$out/grep'" \
  -n rg-j1 "rg -j1 --no-ignore -F -c -f '$ids' '$tree' > '$out/rg-j1'" \
  -n rg "rg --no-ignore -F -c -f '$ids' '$tree' > '$out/rg'" \
  -n qv-one-core "taskset -c 0 '$qv' -t vm -l '$tree' > '$out/qv-one-core'" "$@" >/dev/null

# The runs are only comparable if each command did its whole job.
grep_total=$(awk -F: '{ n += $NF } END { print n }' "$out/grep")
rg_total=$(awk -F: '{ n += $NF } END { print n }' "$out/rg-j1")
[ "$grep_total" = "$rg_total" ] && [ "$grep_total" -gt 0 ] || {
  echo "grep and rg disagree: $grep_total against $rg_total matching lines" >&2; exit 1; }
grep -q '检测到如下问题' "$out/qv" || { echo "qv found nothing in the tree" >&2; exit 1; }
cmp -s "$out/qv-one-core" "$out/qv" || { echo "qv on one processor wrote another report" >&2; exit 1; }
[ -z "$before" ] || cmp -s "$out/qv" "$out/qv-before" || { echo "qv and qv-before differ" >&2; exit 1; }

# System calls per file, the start-up's included.
calls_qv=$(bench_syscalls "$qv" -t vm -l "$tree")
calls_grep=$(bench_syscalls grep -rFc -f "$ids" "$tree")
calls_rg=$(bench_syscalls rg -j1 --no-ignore -F -c -f "$ids" "$tree")

# Each helper holds a read buffer and a scan space of its own (about 170 KiB
# on small files), and there are as many as processors qv may use, at most 15.
rss=$(bench_rss "$qv" -t vm -l "$tree")
bench_times
awk -v m="$medians" -v u="$users" -v s="$systems" -v rss="$rss" -v files="$files" -v lines="$grep_total" \
    -v cq="$calls_qv" -v cg="$calls_grep" -v cr="$calls_rg" '
function verdict(ratio, target) { return ratio <= target ? "ok" : "MISSED" }
function row(name, t) { printf "%-14s qv %.3f  grep %.3f  rg -j1 %.3f  rg %.3f\n", name, t[1], t[2], t[3], t[4] }
function ratios(name, t) {
  printf "%-14s qv/grep %.3f (<= 0.85 %s)  qv/rg-j1 %.3f (<= 0.85 %s)  qv/rg %.3f (<= 0.7 %s)\n", name,
         t[1] / t[2], verdict(t[1] / t[2], 0.85), t[1] / t[3], verdict(t[1] / t[3], 0.85), t[1] / t[4],
         verdict(t[1] / t[4], 0.7)
}
BEGIN {
  split(m, wall, " "); split(u, user, " "); split(s, sys, " ")
  for (k = 1; k <= 6; ++k) cpu[k] = user[k] + sys[k]
  printf "tree: %d small files, %d matching lines\n", files, lines
  row("median wall s", wall)
  row("mean cpu s", cpu)
  ratios("wall", wall)
  ratios("cpu", cpu)
  printf "qv, one core   median wall s %.3f, mean cpu s %.3f; qv/grep %.3f (<= 0.75 %s)  qv/rg-j1 %.3f\n",
         wall[5], cpu[5], wall[5] / wall[2], verdict(wall[5] / wall[2], 0.75), wall[5] / wall[3]
  if (6 in wall) {
    printf "qv-before     median wall s %.3f, mean cpu s %.3f\n", wall[6], cpu[6]
    printf "qv / before   wall %.3f, cpu %.3f\n", wall[1] / wall[6], cpu[1] / cpu[6]
  }
  printf "system calls per file: qv %.2f (<= 3.5 %s)  grep %.2f  rg -j1 %.2f\n", cq / files,
         verdict(cq / files, 3.5), cg / files, cr / files
  printf "qv peak RSS %.1f MiB (< 16 %s)\n", rss / 1024, rss < 16384 ? "ok" : "MISSED"
}'

#!/bin/sh
# Times `qv -t vm -l TREE` against GNU grep, ripgrep (one thread) and cat on a
# generated 1 GiB client log tree, on a warm page cache; the same qv pinned to
# one processor (`taskset -c 0`: no helper thread, one file after the other)
# against cat; then, where this user may drop the page cache, qv and cat on a
# cold one; and `qv -v` against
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
  -n qv-tty "script -qec \"TERM=xterm '$qv' -t vm -l '$tree' > '$out/qv-tty'\" /dev/null" \
  -n qv-one-core "taskset -c 0 '$qv' -t vm -l '$tree' > '$out/qv-one-core'" \
  -n qv-v-one-core "taskset -c 0 '$qv' -v -t vm -l '$tree' > '$out/qv-v-one-core'" \
  -n qv-json-one-core "taskset -c 0 '$qv' -json -t vm -l '$tree' > '$out/qv-json-one-core'" "$@" >/dev/null

# The runs are only comparable if each command did its whole job.
grep_total=$(awk -F: '{ n += $NF } END { print n }' "$out/grep")
rg_total=$(awk -F: '{ n += $NF } END { print n }' "$out/rg")
[ "$grep_total" = "$rg_total" ] && [ "$grep_total" -gt 0 ] || {
  echo "grep and rg disagree: $grep_total against $rg_total matching lines" >&2; exit 1; }
grep -q '检测到如下问题' "$out/qv" || { echo "qv found nothing in the tree" >&2; exit 1; }
grep -q '^  .* first at ' "$out/qv-v" && grep -v '^  ' "$out/qv-v" | cmp -s - "$out/qv" || {
  echo "qv -v did not add its lines to the plain report" >&2; exit 1; }
grep -q '"outcome":"problems_found"' "$out/qv-json" || { echo "qv -json found nothing in the tree" >&2; exit 1; }
cmp -s "$out/qv-one-core" "$out/qv" && cmp -s "$out/qv-v-one-core" "$out/qv-v" || {
  echo "qv on one processor wrote another report" >&2; exit 1; }
cmp -s "$out/qv-tty" "$out/qv" && cmp -s "$out/qv-quiet-tty" "$out/qv" || {
  echo "qv with a terminal on standard error wrote another report" >&2; exit 1; }
[ -z "$before" ] || cmp -s "$out/qv" "$out/qv-before" || { echo "qv and qv-before differ" >&2; exit 1; }

# Peak resident set size of one more qv run, with and without -v.
rss=$(bench_rss "$qv" -t vm -l "$tree")
rss_v=$(bench_rss "$qv" -v -t vm -l "$tree")

# The disk's floor: qv and cat each after the page cache is dropped (root only).
cold=""
if [ -w /proc/sys/vm/drop_caches ]; then
  hyperfine --style basic --runs 5 --prepare 'sync; echo 3 > /proc/sys/vm/drop_caches' \
    --export-json "$work/cold.json" \
    -n qv-cold "'$qv' -t vm -l '$tree' > '$out/qv-cold'" \
    -n cat-cold "cat '$tree'/*/* > /dev/null" >/dev/null
  cold=$(grep -o '"median": *[0-9.e-]*' "$work/cold.json" | sed 's/.*: *//' | tr '\n' ' ')
  find "$tree" -type f -exec cat {} + > /dev/null
fi

# Medians of wall time decide the targets; user + system CPU time is printed
# beside them, as it stays meaningful when other work shares the machine.
bench_times
awk -v m="$medians" -v u="$users" -v s="$systems" -v rss="$rss" -v rss_v="$rss_v" -v lines="$grep_total" \
    -v cold="$cold" -v before_set="${before:+1}" '
function verdict(ratio, target) { return ratio <= target ? "ok" : "MISSED" }
function row(name, qv, grep, rg, cat) {
  printf "%-14s qv %.3f  grep %.3f  rg -j1 %.3f  cat %.3f\n", name, qv, grep, rg, cat
}
function ratios(name, qv, grep, rg, cat) {
  printf "%-14s qv/grep %.3f (<= 0.09 %s)  qv/rg %.3f (<= 0.07 %s)  qv/cat %.3f (<= 1.15 %s)\n", name,
         qv / grep, verdict(qv / grep, 0.09), qv / rg, verdict(qv / rg, 0.07), qv / cat, verdict(qv / cat, 1.15)
}
BEGIN {
  split(m, wall, " "); split(u, user, " "); split(s, sys, " ")
  for (k = 1; k <= 12; ++k) cpu[k] = user[k] + sys[k]
  printf "tree: 1 GiB in 80 files, %d matching lines\n", lines
  row("median wall s", wall[1], wall[2], wall[3], wall[4])
  row("mean cpu s", cpu[1], cpu[2], cpu[3], cpu[4])
  ratios("wall", wall[1], wall[2], wall[3], wall[4])
  printf "%-14s qv/cat %.3f (for information: cat reads on one processor, qv scans on every one it may use)\n",
         "cpu", cpu[1] / cpu[4]
  printf "qv, one core   median wall s %.3f, mean cpu s %.3f; qv/cat %.3f (<= 1.4 %s), against qv on every core %.3f\n",
         wall[9], cpu[9], wall[9] / wall[4], verdict(wall[9] / wall[4], 1.4), wall[9] / wall[1]
  printf "one core       qv -v / qv wall %.3f, cpu %.3f (<= 1.03 %s); qv -json / qv wall %.3f, cpu %.3f (<= 1.03 %s)\n",
         wall[10] / wall[9], cpu[10] / cpu[9], verdict(wall[10] / wall[9], 1.03),
         wall[11] / wall[9], cpu[11] / cpu[9], verdict(wall[11] / wall[9], 1.03)
  if (cold != "") {
    split(cold, c, " ")
    printf "cold cache     qv %.3f  cat %.3f  qv/cat %.3f (<= 1.05 %s)\n", c[1], c[2], c[1] / c[2],
           verdict(c[1] / c[2], 1.05)
  } else {
    print "cold cache     not measured: only root may drop the page cache"
  }
  printf "qv -v         median wall s %.3f, mean cpu s %.3f\n", wall[5], cpu[5]
  printf "qv -v / qv    wall %.3f, cpu %.3f (<= 1.03 %s)\n", wall[5] / wall[1], cpu[5] / cpu[1],
         verdict(wall[5] / wall[1], 1.03)
  printf "qv -json      median wall s %.3f, mean cpu s %.3f\n", wall[6], cpu[6]
  printf "qv -json / qv wall %.3f, cpu %.3f (<= 1.03 %s)\n", wall[6] / wall[1], cpu[6] / cpu[1],
         verdict(wall[6] / wall[1], 1.03)
  printf "qv, terminal   median wall s %.3f, mean cpu s %.3f (progress line on)\n", wall[8], cpu[8]
  printf "progress cost  wall %.3f, cpu %.3f (<= 1.01 %s): against the same run with standard error on /dev/null\n",
         wall[8] / wall[7], cpu[8] / cpu[7], verdict(wall[8] / wall[7], 1.01)
  if (before_set) {
    printf "qv-before     median wall s %.3f, mean cpu s %.3f\n", wall[12], cpu[12]
    printf "qv / before   wall %.3f, cpu %.3f (<= 1 %s)\n", wall[1] / wall[12], cpu[1] / cpu[12],
           verdict(wall[1] / wall[12], 1)
  }
  printf "qv peak RSS %.1f MiB, with -v %.1f MiB (<= 16 %s)\n", rss / 1024, rss_v / 1024,
         rss <= 16384 && rss_v <= 16384 ? "ok" : "MISSED"
}'

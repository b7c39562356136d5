#!/bin/sh
# Peak resident memory of `qv -t vm -l TREE`, with -v and with -json, on a
# generated tree of many days (1,000) whose one file holds every catalogue
# text once, each on a line of 65,000 bytes: what a run keeps must follow what
# it prints, not the days times the lines' length. Prints each peak against
# its target. With QV_BENCH_BEFORE naming a qv built before a change, its peaks
# are printed beside.
# Usage: bench/memory.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_start bench-memory "$@"
days=${QV_BENCH_MEMORY_DAYS:-1000}
line=${QV_BENCH_MEMORY_LINE:-65000}
bench_tree --long-lines "$days" "$line"

# Each run must have done its whole job: every day reported, by every form.
"$qv" -t vm -l "$tree" > "$out/qv"
"$qv" -v -t vm -l "$tree" > "$out/qv-v"
"$qv" -json -t vm -l "$tree" > "$out/qv-json"
[ "$(grep -c '，检测到如下问题：' "$out/qv")" -eq "$days" ] || { echo "qv did not report every day" >&2; exit 1; }
grep -v '^  ' "$out/qv-v" | cmp -s - "$out/qv" || { echo "qv -v did not add its lines to the plain report" >&2; exit 1; }
grep -q '"outcome":"problems_found"' "$out/qv-json" || { echo "qv -json found nothing in the tree" >&2; exit 1; }

set --
for form in "" -v -json; do
  set -- "$@" "$(bench_rss "$qv" $form -t vm -l "$tree")"
  [ -z "$before" ] || set -- "$@" "$(bench_rss "$before" $form -t vm -l "$tree")"
done
awk -v days="$days" -v line="$line" -v before="$before" -v peaks="$*" '
BEGIN {
  split(peaks, kib, " ")
  printf "tree: %d days, every text once a day on a line of %d bytes\n", days, line
  split("qv|qv -v|qv -json", names, "|")
  step = before == "" ? 1 : 2
  for (k = 1; k <= 3; ++k) {
    peak = kib[(k - 1) * step + 1]
    printf "%-9s peak RSS %.1f MiB (< 64 %s)", names[k], peak / 1024, peak < 65536 ? "ok" : "MISSED"
    if (step == 2) printf ", before %.1f MiB", kib[k * 2] / 1024
    printf "\n"
  }
}'

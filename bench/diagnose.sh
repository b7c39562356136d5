#!/bin/sh
# diagnose.sh BUILD_DIR: times `qv -a diagnose -t vm -r cn-hangzhou` against
# `qv -t vm` on the 1 GiB tree of check.sh, in a fresh network and mount
# namespace where no lookup is ever answered (the resolver drops every query),
# so that every test of the region and every endpoint the logs name hangs until
# the limit: what the network part adds at its worst, against its 3.5 s bound.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
bench_start bench-check "$@"
bench_tree "${QV_BENCH_BYTES:-1073741824}"
command -v hyperfine >/dev/null || { echo "diagnose: hyperfine is missing" >&2; exit 1; }
user=
[ "$(id -u)" = 0 ] || user="--user --map-root-user"

# The inner script expands its own variables.
# shellcheck disable=SC2086,SC2016 # $user is empty or two words
exec unshare $user --net --mount -- sh -eu -c '
qv=$1 tree=$2 here=$3
. "$here/lib.sh"
dir=$(mktemp -d)
pids=
trap "kill \$pids 2>/dev/null; rm -rf \$dir" EXIT
bench_namespace_files "$dir"
bench_silent_resolver
hyperfine --style basic --warmup 1 --runs 5 --export-json "$dir/times.json" \
  -n check "$qv -t vm -l $tree > $dir/check" \
  -n diagnose "$qv -a diagnose -t vm -r cn-hangzhou -l $tree > $dir/diagnose" >/dev/null
grep -q "^诊断结果" "$dir/diagnose" || { echo "diagnose: no report" >&2; exit 1; }
medians=$(grep -o "\"median\": *[0-9.e-]*" "$dir/times.json" | sed "s/.*: *//" | tr "\n" " ")
awk -v m="$medians" "BEGIN {
  split(m, wall, \" \")
  printf \"check median %.3f s, diagnose median %.3f s (every lookup unanswered)\n\", wall[1], wall[2]
  printf \"diagnose - check %.3f s (<= 3.5 %s)\n\", wall[2] - wall[1], wall[2] - wall[1] <= 3.5 ? \"ok\" : \"MISSED\"
}"
' sh "$qv" "$tree" "$here"

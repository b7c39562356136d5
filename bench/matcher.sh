#!/bin/sh
# For information, no target: the scan's throughput (qv_bench, Google
# Benchmark) on client log text with the catalogue's literals against a
# synthetic catalogue of 100, so that a cliff in the matcher shows before a
# real catalogue grows into it. Needs a build configured with -DQV_BENCHMARKS=ON.
# Usage: bench/matcher.sh BUILD_DIR
set -eu
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
[ -x "$build/qv_bench" ] || { echo "no $build/qv_bench: configure with -DQV_BENCHMARKS=ON" >&2; exit 1; }
mkdir -p "$build/bench-matcher"
json=$build/bench-matcher/scan.json
"$build/qv_bench" --benchmark_filter='^Scan/client_log(_numbered|_100_literals|_100_literals_numbered)?/65536$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$json" > /dev/null
# The medians' bytes per second, by name.
awk -F'"' '
  /"name":/ { name = $4 }
  /"bytes_per_second":/ && name ~ /_median$/ { split($0, v, ": *"); rate[name] = v[2] + 0 }
  END {
    n20 = "Scan/client_log/65536_median"; n100 = "Scan/client_log_100_literals/65536_median"
    c20 = "Scan/client_log_numbered/65536_median"; c100 = "Scan/client_log_100_literals_numbered/65536_median"
    if (!(n20 in rate) || !(n100 in rate)) { print "qv_bench reported no medians" > "/dev/stderr"; exit 1 }
    printf "20 literals    %7.0f MiB/s, numbered %7.0f MiB/s\n", rate[n20] / 1048576, rate[c20] / 1048576
    printf "100 literals   %7.0f MiB/s, numbered %7.0f MiB/s\n", rate[n100] / 1048576, rate[c100] / 1048576
    printf "100 / 20       %.2f of the throughput (for information)\n", rate[n100] / rate[n20]
  }' "$json"

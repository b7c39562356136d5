#!/bin/sh
# Times `qv -t vm -l examples/logs` with `-metrics FILE` against the same run
# without it: a run small enough that what the metrics add shows. FILE on a
# tmpfs (/dev/shm) measures qv's own work against its 2 ms target; FILE beside
# the build adds the disk's two flushes, printed apart, as they are the disk's.
# Usage: bench/metrics.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
qv=$(cd "${1:-build}" && pwd)/qv
logs=$here/../examples/logs
work=$(mktemp -d)
shm=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$shm"' EXIT
hyperfine --style basic -N --warmup 20 --min-runs 200 --export-json "$work/times.json" \
  -n qv "$qv -t vm -l $logs" \
  -n qv-metrics "$qv -t vm -l $logs -metrics $shm/qv.prom" \
  -n qv-metrics-disk "$qv -t vm -l $logs -metrics $work/qv.prom" >/dev/null
[ -s "$work/qv.prom" ] && [ -s "$shm/qv.prom" ] || { echo "qv -metrics wrote nothing" >&2; exit 1; }
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
added = (runs["qv-metrics"] - runs["qv"]) * 1000
print(f"qv          {runs['qv'] * 1000:7.2f} ms median")
print(f"qv -metrics {runs['qv-metrics'] * 1000:7.2f} ms median (tmpfs)")
print(f"qv -metrics {runs['qv-metrics-disk'] * 1000:7.2f} ms median (the build's disk, flushed)")
print(f"-metrics adds {added:.2f} ms (target: at most 2 ms): {'ok' if added <= 2 else 'OVER'}")
sys.exit(0 if added <= 2 else 1)
PY

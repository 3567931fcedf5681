#!/bin/sh
# Runs bench_cli_export on the machine's own processors and pinned to 4 and to 2 of them (FOUR and TWO in
# the environment choose which; 0-3 and 0-1 unless told), each on tmpfs (/dev/shm) and on disk (/var/tmp),
# and prints the ratios of every run.
# usage: bench/export_speed.sh [BUILD_DIR] [benchmark options...]
set -eu
build=${1:-build/default}
[ $# -gt 0 ] && shift
bench="$build/bench/bench_cli_export"
[ -x "$bench" ] || { echo "export_speed.sh: no $bench; build the default preset first" >&2; exit 2; }
for dir in /dev/shm /var/tmp; do
  for cpus in all "${FOUR:-0-3}" "${TWO:-0-1}"; do
    echo "=== processors: $cpus, files under $dir"
    if [ "$cpus" = all ]; then
      TMPDIR=$dir "$bench" "$@"
    else
      TMPDIR=$dir taskset -c "$cpus" "$bench" "$@"
    fi
  done
done

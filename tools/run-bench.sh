#!/usr/bin/env bash
# Runs every benchmark of the release tree.
set -euo pipefail
cd "$(dirname "$0")/.."
shopt -s nullglob
for b in build/release/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
done

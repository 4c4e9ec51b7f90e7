#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time: the first argument,
# else FUZZ_SECONDS, else 60 s (`tools/run-fuzz.sh 5`, `FUZZ_SECONDS=5 tools/run-fuzz.sh`).
# Any crash or sanitizer report fails the run. New inputs go to a scratch folder, never the repo.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${FUZZ_SECONDS:-60}}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets -j "$(nproc)"
shopt -s nullglob
targets=(build/fuzz/tests/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "run-fuzz: no fuzz targets yet"
  exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The targets run side by side, as many at once as there are cores, so the total time stays near
# one target's time as targets are added.
jobs=${FUZZ_JOBS:-$(nproc)}
run_one() {
  local t=$1 name seeds
  name=$(basename "$t" _fuzz)
  seeds=tests/fuzz/corpus/$name
  mkdir -p "$scratch/$name"
  local args=("$scratch/$name")
  [ -d "$seeds" ] && args+=("$seeds")
  if "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name-" "${args[@]}" 2>"$scratch/$name.log"; then
    echo ok >"$scratch/$name.status"
  else
    echo failed >"$scratch/$name.status"
  fi
}
running=0
for t in "${targets[@]}"; do
  echo "run-fuzz: $(basename "$t" _fuzz) for ${seconds}s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t" _fuzz)
  if [ "$(cat "$scratch/$name.status" 2>/dev/null)" != ok ]; then
    tail -n 60 "$scratch/$name.log"
    echo "run-fuzz: $name FAILED" >&2
    failed=1
  else
    echo "run-fuzz: $name: $(grep -E '^stat::number_of_executed_units' "$scratch/$name.log" || echo 'no stats')"
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "run-fuzz: all targets passed"

#!/usr/bin/env bash
# The game started with an empty data folder: it loads the packaged defaults, and once the remote
# configuration's time budget has passed it logs the configuration values and saves the cache.
#   first_start_test.sh GAME WORK_DIR
set -euo pipefail
game=$1 work=$2
rm -rf "$work"
mkdir -p "$work/data"
"$game" --headless --seconds 8 --data "$work/data" >"$work/out" 2>&1 || {
  cat "$work/out"; echo "first start: the game exited with an error" >&2; exit 1; }
fail() { cat "$work/out"; echo "first start: $1" >&2; exit 1; }
grep -q -- "---- RC values ---- " "$work/out" || fail "no configuration values were logged"
grep -q "\[Config\] OnConfigProviderInitialized - Fetching task finished" "$work/out" \
  || fail "the configuration never finished waiting for remote values"
if grep -qE "quarnClientKey(Live|Dev) = [^*]" "$work/out"; then fail "a client key was logged"; fi
echo "first start: 3 of 3 checks passed"

#!/usr/bin/env bash
# What the analytics services received, read back from the local events file: a fresh data folder
# gets "App started" from the attribution and game-analytics services (the product-analytics and
# app-metrics services start switched off on a fresh installation); a second start on the same
# folder also from the app-metrics service, with "count" 1. No service key is written or logged.
#   analytics_events_test.sh GAME SETTINGS WORK_DIR
set -euo pipefail
game=$1 settings=$2 work=$3
rm -rf "$work"
mkdir -p "$work/data"
events="$work/data/analytics_events.jsonl"
run() {
  "$game" --headless --seconds 8 --data "$work/data" >"$work/$1.out" 2>&1 || {
    cat "$work/$1.out"; echo "analytics events: the game exited with an error ($1 start)" >&2; exit 1; }
}
fail() { echo "analytics events: $1" >&2; exit 1; }
started() {  # started SERVICE: the "App started" lines of that service
  grep "\"service\":\"$1\"" "$events" | grep -c '"App started"' || true
}
run first
[ -s "$events" ] || fail "no events file was written"
[ "$(started attribution)" -ge 1 ] || fail "the attribution service got no \"App started\""
[ "$(started game_analytics)" -ge 1 ] || fail "the game-analytics service got no \"App started\""
[ "$(started app_metrics)" -eq 0 ] || fail "the app-metrics service got \"App started\" on a fresh installation"
[ "$(started product_analytics)" -eq 0 ] || fail "the product-analytics service got \"App started\""
run second
grep '"service":"app_metrics"' "$events" | grep '"App started"' | grep -q '"count":1' \
  || fail "the second start did not reach the app-metrics service with \"count\" 1"
for key in $(grep -oE '"[A-Za-z]+": *"[^"]+"' "$settings" | sed -E 's/.*: *"([^"]+)"/\1/'); do
  if grep -qF "$key" "$events" "$work/first.out" "$work/second.out"; then fail "a service key was written or logged"; fi
done
echo "analytics events: 6 of 6 checks passed"

#!/usr/bin/env bash
# A remote-configuration file nested 100,000 levels deep in the data folder: the game starts,
# says in one warning that the file is not used and why, and runs on the packaged defaults (the
# same values as a start without the file). The start without the file is a quiet one: no
# warning, no error.
#   deep_settings_test.sh GAME WORK_DIR
set -euo pipefail
game=$1 work=$2
rm -rf "$work"
mkdir -p "$work/plain" "$work/deep"
file="$work/deep/remote_config_local.json"
{ printf '{"a":%.0s' $(seq 100000); printf 1; printf '}%.0s' $(seq 100000); } >"$file"
run() {
  "$game" --headless --seconds 8 --data "$work/$1" >"$work/$1.out" 2>&1 || {
    cat "$work/$1.out"; echo "deep settings: the game exited with an error ($1 start)" >&2; exit 1; }
}
run plain
run deep
# No backend answers here: the connection's own retries (the client's transports, the restart
# every 3 s) are expected and not counted.
game_lines() {
  grep -vE '^(warning|error): (<i>[^<]*</i> \[(HttpTransport|KcpConnection|KcpTransport|WebSocket[A-Za-z]*|QuarnCommunicator|QuarnClient|TablesVersionsLoader|QuarnTable)\]|Reconnect$)' "$1" || true
}
if game_lines "$work/plain.out" | grep -qE '^(warning|error): '; then
  cat "$work/plain.out"; echo "deep settings: a start without a remote file was not quiet" >&2; exit 1
fi
fail() { cat "$work/deep.out"; echo "deep settings: $1" >&2; exit 1; }
warning="warning: [Config] Remote configuration file $file not used: Nesting deeper than 512 levels"
[ "$(grep -cF "$warning" "$work/deep.out")" -eq 1 ] || fail "not one warning naming the file and the reason"
if game_lines "$work/deep.out" | grep -q '^error: '; then fail "an error was logged"; fi
values() { sed -n '/^---- RC values ---- /,/^[^ -]/p' "$1" | grep -E '^(---- RC values|  )' || true; }
[ -n "$(values "$work/plain.out")" ] || fail "no configuration values were logged"
[ "$(values "$work/deep.out")" = "$(values "$work/plain.out")" ] || fail "the values are not the packaged defaults"
grep -q '\[Scenes\] Scene Main loaded' "$work/deep.out" || fail "the main scene was not reached"
echo "deep settings: 5 of 5 checks passed"

#!/usr/bin/env bash
# The release game against the test backend (the Go peer of the client tests), on this machine:
#   tools/play-online.sh [game flags...]      e.g. tools/play-online.sh --data /tmp/online
# Starts the peer with its state file (accounts and attributes) in the data folder, writes the
# peer's port into the data folder's remote_config_local.json (keeping its other values), runs
# the game with the flags given and stops the peer when the game quits.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
game=${OSTREL_GAME:-$root/build/release/app/game}
peer=${OSTREL_PEER:-$root/build/release/go-peer/quarn_test_peer}

# The data folder as the game picks it: --data/--data-dir, $OSTREL_DATA_DIR, then the per-user one.
data=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --data | --data-dir) data=${args[i + 1]:-} ;;
    --data=* | --data-dir=*) data=${args[i]#*=} ;;
  esac
done
if [ -z "$data" ]; then
  data=${OSTREL_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/com.ostrel.trickpuzzles}
fi
mkdir -p "$data"

[ -x "$game" ] || { echo "play-online: no game at $game (make play builds it)" >&2; exit 1; }
if [ ! -x "$peer" ]; then
  command -v go >/dev/null || { echo "play-online: the test peer needs Go (tools/install-deps.sh)" >&2; exit 1; }
  mkdir -p "$(dirname "$peer")"
  (cd "$root/tests/backend/client/peer" &&
    env GO111MODULE=off GOPATH=/usr/share/gocode CGO_ENABLED=0 GOFLAGS= \
      GOCACHE="$(dirname "$peer")/go-cache" go build -o "$peer" .)
fi

work=$(mktemp -d)
peer_pid="" holder_pid=""
stop() {
  exec 7>&- 2>/dev/null || true
  [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null && wait "$peer_pid" 2>/dev/null || true
  [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
mkfifo "$work/peer.in"
tail -f /dev/null >"$work/peer.in" &
holder_pid=$!
"$peer" -mode backend -state "$data/test_backend_state.json" <"$work/peer.in" >"$data/test_backend.log" 2>&1 &
peer_pid=$!
exec 7>"$work/peer.in"
for _ in $(seq 100); do grep -q '^READY ' "$data/test_backend.log" && break; sleep 0.1; done
port=$(grep -m1 '^READY ' "$data/test_backend.log" | awk '{ print $2 }') ||
  { echo "play-online: the test backend did not start (see $data/test_backend.log)" >&2; exit 1; }
echo "play-online: test backend on 127.0.0.1:$port, log $data/test_backend.log"

config=$data/remote_config_local.json
existing='{}'
[ -s "$config" ] && existing=$(cat "$config")
jq --argjson port "$port" '. + {quarnUdpHost: "127.0.0.1", quarnUdpPort: $port}' <<<"$existing" >"$config.new" ||
  { echo "play-online: $config is not a JSON object; fix or delete it" >&2; exit 1; }
mv "$config.new" "$config"

code=0
"$game" "$@" || code=$?
exit "$code"

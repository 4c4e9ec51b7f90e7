#!/usr/bin/env bash
# The game against the test backend, with the real executable:
#   online_game_test.sh GAME PEER WORK_DIR
# Offline progress (best level 12, tip money 80) meets an account whose server progress is best
# level 40 and tip money 50. Run 1 ends with SIGTERM after its merge: both sides hold 40 and 80.
# Run 2 is killed (SIGKILL) right after its merge; run 3 still finds every value.
set -euo pipefail
game=$1 peer=$2 work=$3
data=$work/data db=$work/data/preferences.sqlite
rm -rf "$work"
mkdir -p "$data"

peer_pid="" holder_pid="" game_pid=""
cleanup() {
  exec 7>&- 2>/dev/null || true
  for p in $game_pid $peer_pid $holder_pid; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
fail() { echo "online: $1" >&2; for f in "$work"/*.out; do echo "--- $f"; tail -n 40 "$f"; done >&2; exit 1; }
wait_for() { for _ in $(seq 900); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
logged() { grep -qF -- "$2" "$work/$1"; }
stored() { sqlite3 -cmd ".timeout 5000" "$db" "SELECT value FROM preferences WHERE key = '$1'"; }

# The peer reads its commands from a FIFO that this script holds open.
mkfifo "$work/peer.in"
tail -f /dev/null >"$work/peer.in" &
holder_pid=$!
"$peer" -mode backend -state "$work/state.json" <"$work/peer.in" >"$work/peer.out" 2>&1 &
peer_pid=$!
exec 7>"$work/peer.in"
wait_for logged peer.out "READY " || fail "the peer did not start"
port=$(grep -m1 '^READY ' "$work/peer.out" | awk '{ print $2 }')
echo 'attr set * maxLevel 40' >&7
echo 'attr set * tipMoney 50' >&7
wait_for [ "$(grep -c '^DONE attr' "$work/peer.out")" -ge 2 ] || fail "the peer did not take the default attributes"

printf '{"quarnUdpHost":"127.0.0.1","quarnUdpPort":%s}\n' "$port" >"$data/remote_config_local.json"
sqlite3 "$db" "CREATE TABLE preferences (key TEXT PRIMARY KEY NOT NULL, value) WITHOUT ROWID;
               INSERT INTO preferences VALUES ('MaxLevel', 12), ('TipMoney', 80);"

run() {  # run NAME: the game in the background until its merge's log line
  "$game" --headless --realtime --seconds 100000 --data "$data" >"$work/$1.out" 2>&1 &
  game_pid=$!
  wait_for logged "$1.out" "[UserData] CharLevel : " || fail "$1: no login merge"
}
finish() {  # finish SIGNAL: ends the game, $code its exit code
  kill "-$1" "$game_pid"
  code=0
  wait "$game_pid" || code=$?
  game_pid=""
}
check_prefs() {
  [ "$(stored MaxLevel)" = 40 ] || fail "$1: MaxLevel is $(stored MaxLevel)"
  [ "$(stored TipMoney)" = 80 ] || fail "$1: TipMoney is $(stored TipMoney)"
}

run first
# The local tip money reaches the server in the next attribute batch.
wait_for logged peer.out '{"action":"set","key":"tipMoney","val":80}' || fail "first: tipMoney 80 never reached the peer"
finish TERM
[ "$code" -eq 0 ] || fail "first: the game ended with $code"
check_prefs first
user=$(grep -m1 -o 'Logged in, userID = [0-9]*' "$work/first.out" | awk '{ print $5 }')
echo "attrs $user" >&7
wait_for logged peer.out "ATTRS " || fail "the peer did not dump the attributes"
attrs=$(grep -m1 '^ATTRS ' "$work/peer.out")
case "$attrs" in *'"maxLevel":40'*'"tipMoney":80'*) ;; *) fail "the peer holds $attrs";; esac

run second
finish KILL
[ "$code" -eq 137 ] || fail "second: the game ended with $code before it was killed"
check_prefs second

run third
finish TERM
check_prefs third
grep -q "Logged in, userID = $user" "$work/third.out" || fail "third: another account was used"
echo "online: 4 of 4 runs checked"

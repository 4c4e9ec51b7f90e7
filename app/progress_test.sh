#!/usr/bin/env bash
# The player's progress across processes, with the real game:
#   progress_test.sh lock|hup|kill GAME WORK_DIR
# lock: while one game runs on a data folder, a second one on it exits 2 with one line naming the
#       folder and the way out.
# hup:  SIGHUP (the terminal closed) ends the game as closing the window does: the preferences
#       are saved (one more committed write of the database) and the exit code is 0.
# kill: a tip bought with one click in a real window (Xvfb, xdotool) is in the database at once,
#       and a SIGKILL right after it does not refund it at the next start.
set -euo pipefail
mode=$1 game=$2 work=$3
data=$work/data db=$work/data/preferences.sqlite

fail() { echo "$mode: $1" >&2; for f in "$work"/*.out; do echo "--- $f"; tail -n 30 "$f"; done >&2; exit 1; }
# wait_for CONDITION... : up to 60 s, checked every 0.1 s.
wait_for() { for _ in $(seq 600); do if "$@"; then return 0; fi; sleep 0.1; done; return 1; }
logged() { grep -qF -- "$2" "$work/$1.out"; }
stored() { sqlite3 -cmd ".timeout 5000" "$db" "SELECT value FROM preferences WHERE key = '$1'"; }
stored_is() { [ "$(stored "$1")" = "$2" ]; }
# The database's file change counter: one more for every committed write.
changes() { od -A n -t u1 -j 24 -N 4 "$db" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
start_headless() {  # start_headless NAME: a long headless run in the background; its pid in $pid
  "$game" --headless --seconds 100000 --data "$data" >"$work/$1.out" 2>&1 &
  pid=$!
}
finish() {  # finish PID SIGNAL: sends the signal and sets $code to the exit code
  kill "-$2" "$1"
  code=0
  wait "$1" || code=$?
}

if [ "$mode" = kill-in-window ]; then  # the windowed part of `kill`, inside xvfb-run
  "$game" --data "$data" >"$work/window.out" 2>&1 &
  pid=$!
  wait_for logged window "[Scenes] Scene Main loaded" || fail "the main scene never loaded"
  win=$(xdotool search --sync --name "Ostrel trick puzzles" | head -n 1)
  read -r w h < <(xdotool getwindowgeometry "$win" | awk '/Geometry/ { split($2, s, "x"); print s[1], s[2] }')
  click() {  # click X Y: a left click at a point of the 1080 x 1920 design screen
    local at
    read -r -a at < <(awk -v w="$w" -v h="$h" -v x="$1" -v y="$2" 'BEGIN {
      s = w / 1080 < h / 1920 ? w / 1080 : h / 1920
      printf "%d %d\n", (w - 1080 * s) / 2 + x * s, (h - 1920 * s) / 2 + y * s }')
    xdotool mousemove --window "$win" "${at[0]}" "${at[1]}" click 1
  }
  click 540 1260  # Play
  wait_for logged window "[GameScreen] - Start" || fail "Play did not open the level"
  sleep 0.5
  click 670 1810  # Tip: the first tip of a level is bought as the window opens
  wait_for stored_is TipMoney 4 || fail "the tip's price was not saved (TipMoney = $(stored TipMoney))"
  finish "$pid" KILL
  [ "$code" -eq 137 ] || fail "the game ended with $code before it was killed"
  exit 0
fi

rm -rf "$work"
mkdir -p "$data"
case "$mode" in
  lock)
    start_headless first
    # The folder is locked before anything runs (probing the lock with flock(1) would race the
    # game's own attempt).
    wait_for logged first "[Scenes] Scene Main loaded" || fail "the main scene never loaded"
    code=0
    "$game" --headless --seconds 1 --data "$data" >"$work/second.out" 2>"$work/second.err" || code=$?
    want="game: the data folder $data is in use by another game; to play a second game at the same time, give it its own folder with --data DIR"
    [ "$code" -eq 2 ] && [ "$(cat "$work/second.err")" = "$want" ] \
      || fail "second game: exit $code, stderr: $(cat "$work/second.err") (wanted exit 2 and: $want)"
    finish "$pid" TERM
    [ "$code" -eq 0 ] || fail "the first game ended with $code on SIGTERM"
    "$game" --headless --seconds 1 --data "$data" >"$work/third.out" 2>&1 || fail "the folder stayed locked after the first game"
    echo "lock: 3 of 3 checks passed" ;;
  hup)
    start_headless game
    wait_for logged game "[Scenes] Scene Main loaded" || fail "the main scene never loaded"
    before=$(changes)
    finish "$pid" HUP
    [ "$code" -eq 0 ] || fail "the game ended with $code on SIGHUP"
    logged game "[Player] SIGHUP: saving and quitting" || fail "no line about SIGHUP"
    [ "$(changes)" -gt "$before" ] || fail "nothing was saved on SIGHUP"
    echo "hup: 3 of 3 checks passed" ;;
  kill)
    command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v sqlite3 >/dev/null \
      || { echo "xvfb-run, xdotool or sqlite3 is missing: run tools/install-deps.sh" >&2; exit 1; }
    "$game" --headless --seconds 2 --data "$data" >"$work/first.out" 2>&1 || fail "the first start failed"
    sqlite3 -cmd ".timeout 5000" "$db" "UPDATE preferences SET value = 5 WHERE key = 'TipMoney'"
    # The X and D-Bus client libraries keep a few allocations until the process ends.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$0" kill-in-window "$game" "$work"
    "$game" --headless --seconds 2 --data "$data" >"$work/restart.out" 2>&1 || fail "the restart failed"
    [ "$(stored TipMoney)" = 4 ] || fail "after the restart TipMoney = $(stored TipMoney), not 4"
    echo "kill: 3 of 3 checks passed" ;;
  *)
    echo "unknown mode $mode" >&2; exit 2 ;;
esac

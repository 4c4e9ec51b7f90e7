#!/usr/bin/env bash
# Start-ups that cannot go on end the game with one line on stderr instead of running unseen or
# waiting for ever.
#   start_failures_test.sh no-display|broken-main GAME FIXTURE_DIR WORK_DIR
# no-display: a window asked for without a display (and no driver named in SDL_VIDEODRIVER);
# broken-main: the loading scene of FIXTURE_DIR, with a main scene that is missing, truncated,
# of an unknown component type or with a dangling reference.
set -euo pipefail
mode=$1 game=$2 fixture=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
# SDL's video drivers keep a few allocations until the process ends.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
fail() { echo "$1" >&2; cat "$work/out" "$work/err" >&2 2>/dev/null || true; exit 1; }
case "$mode" in
  no-display)
    code=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$game" --seconds 5 --data "$work/data" \
      >"$work/out" 2>"$work/err" || code=$?
    [ "$code" -eq 1 ] || fail "no display: exit $code (wanted 1)"
    # (the Wayland client library may say on stderr first that it found no Wayland server)
    tail -n 1 "$work/err" | grep -q "^game: cannot open a window (no display?): .*--headless" \
      || fail "no display: no error line with the --headless hint"
    # A driver the user names is used as it is.
    env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen "$game" --seconds 0.5 --data "$work/data" \
      >"$work/out" 2>"$work/err" || fail "SDL_VIDEODRIVER=offscreen: the game did not run"
    echo "no display: 2 of 2 checks passed" ;;
  broken-main)
    declare -A scenes=(
      [missing]=""
      [truncated]='{"objects": [{"id": 1, "name": "Main", "components": [{"type": "GameScr'
      [unknown-type]='{"objects": [{"id": 1, "name": "Main", "components": [{"type": "NoSuchComponent"}]}]}'
      [dangling-reference]='{"objects": [{"id": 1, "name": "Main", "components": [{"type": "GameScreen", "fields": {"LevelContainer": {"$ref": 99}}}]}]}'
    )
    for name in "${!scenes[@]}"; do
      rm -rf "$work/content" "$work/data"
      cp -r "$fixture" "$work/content"
      [ -z "${scenes[$name]}" ] || printf '%s\n' "${scenes[$name]}" >"$work/content/scenes/Main.json"
      code=0
      "$game" --headless --seconds 60 --content "$work/content" --data "$work/data" >"$work/out" 2>"$work/err" || code=$?
      [ "$code" -eq 1 ] || fail "main scene $name: exit $code (wanted 1)"
      [ "$(cat "$work/err")" = "game: the scene 'Main' could not be built" ] || fail "main scene $name: wrong stderr"
      grep -q "error: \[Scenes\] Cannot load the scene Main" "$work/out" || fail "main scene $name: the reason is not logged"
    done
    echo "broken main scene: ${#scenes[@]} of ${#scenes[@]} cases passed" ;;
  *)
    echo "unknown mode $mode" >&2; exit 2 ;;
esac

#!/usr/bin/env bash
# Starts the game on the player's fixture screen, takes a screenshot and checks the pixels of
# known elements: images where they stand, text ink where the labels are, nothing where the
# hidden label would be.
#   player_screenshot_test.sh window|headless|errors GAME CHECKER FIXTURE_DIR WORK_DIR
# window: a real window on a virtual X display (xvfb-run); headless: drawn offscreen;
# errors: a bad flag and a missing content folder give one line on stderr and exit code 2;
# --version prints the build's version.
set -euo pipefail
mode=$1 game=$2 check=$3 fixture=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
args=(--content "$fixture" --scene PlayerFixture --data "$work/data" --screenshot "$work/shot.png" --after-seconds 0.5)
expect_error() {  # expect_error MESSAGE ARGS...
  local want=$1 code=0
  shift
  "$game" "$@" >"$work/out" 2>"$work/err" || code=$?
  if [ "$code" -ne 2 ] || [ "$(cat "$work/err")" != "$want" ]; then
    echo "game $*: exit $code, stderr: $(cat "$work/err") (wanted exit 2 and: $want)" >&2
    exit 1
  fi
}
case "$mode" in
  errors)
    expect_error "game: unknown option '--bogus' (see --help)" --bogus
    expect_error "game: no content folder at $work/none" --content "$work/none"
    expect_error "game: no scene 'Nowhere' in $fixture/scenes" --content "$fixture" --scene Nowhere
    version=$("$game" --version) || { echo "game --version failed" >&2; exit 1; }
    [[ "$version" =~ ^game\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "game --version printed: $version" >&2; exit 1; }
    echo "errors: 4 of 4 checks passed"
    exit 0 ;;
  headless)
    "$game" --headless "${args[@]}" ;;
  window)
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing: run tools/install-deps.sh" >&2; exit 1; }
    # The X and D-Bus client libraries that SDL's video driver loads keep a few allocations
    # until the process ends; LeakSanitizer would count them as the game's.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
      xvfb-run -a -s "-screen 0 1280x1024x24" "$game" "${args[@]}" ;;
  *)
    echo "unknown mode $mode" >&2; exit 2 ;;
esac
bg=1a1f38
"$check" "$work/shot.png" \
  at 100 100 $bg 6 \
  at 290 1160 e62626 6 \
  at 790 1160 33cc4d 6 \
  at 910 1280 $bg 6 \
  at 540 810 8c8f9c 8 \
  at 340 510 ff991a 6 \
  ink 90 1590 900 140 $bg 400 \
  ink 290 430 500 160 ff991a 150 \
  clear 240 260 600 100 $bg \
  clear 0 1760 1080 160 $bg

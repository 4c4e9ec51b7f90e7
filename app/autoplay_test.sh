#!/usr/bin/env bash
# The headless autoplay form of the game: a level failed by its fail script exits 0 and leaves no
# scratch data folder behind; an unknown level exits 2 with one line.
#   autoplay_test.sh GAME WORK_DIR
set -uo pipefail
game=$1 work=$2
rm -rf "$work"
mkdir -p "$work/tmp"
fail() { echo "autoplay: $1" >&2; exit 1; }

TMPDIR="$work/tmp" "$game" --headless --autoplay fixture_wrong_button --autoplay-script fail >"$work/out" 2>"$work/err"
code=$?
[ "$code" -eq 0 ] || { cat "$work/out" "$work/err"; fail "the fail script exited $code, not 0"; }
grep -q "^autoplay: fixture_wrong_button fail: every expectation held" "$work/out" || { cat "$work/out"; fail "no result line"; }
[ -z "$(ls -A "$work/tmp")" ] || fail "the scratch data folder was left behind: $(ls -A "$work/tmp")"

"$game" --headless --autoplay no_such_level >"$work/out2" 2>"$work/err2"
code=$?
[ "$code" -eq 2 ] || { cat "$work/err2"; fail "an unknown level exited $code, not 2"; }
[ "$(wc -l <"$work/err2")" -eq 1 ] || { cat "$work/err2"; fail "an unknown level gave more than one line"; }
grep -q "unknown level 'no_such_level'" "$work/err2" || { cat "$work/err2"; fail "the line does not name the level"; }
echo "autoplay: 2 of 2 runs as expected"

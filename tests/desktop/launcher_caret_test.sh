#!/usr/bin/env bash
# The launcher opens beside the text caret of a GTK text window, which Kivo reads through the
# accessibility bus, not at the pointer far away from it. (Over a program that tells no caret the
# pointer stands in: launcher_window_test.sh.)
# Usage: launcher_caret_test.sh <kivo binary>   (run by with_display.sh; the probe lies beside kivo)
set -euo pipefail

kivo=$1
probe=$(dirname "$kivo")/tests/kivo_insert_probe
source "$(dirname "$0")/test_home.sh"

main_visible() { [ "$(xdotool search --onlyvisible --name '^Kivo$' 2>/dev/null | wc -l)" -ge 1 ]; }
active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
started() { grep -q 'desktop app started (v0.1.1)' "$log" 2>/dev/null; }

# Kivo starts first, as at login, and so hears the field take the focus.
"$kivo" --background >"$home/kivo.out" 2>&1 &
pids+=($!)
wait_until "kivo did not start" started

"$probe" window "$home/text" >"$home/window.out" 2>&1 &
pids+=($!)
wait_until "the text window did not start" test -s "$home/window.out"
window=$(head -1 "$home/window.out")
xdotool windowmove --sync "$window" 300 150
xdotool windowactivate --sync "$window"
wait_until "the text window did not get the focus" active_is "$window"

xdotool type --delay 10 'first line'
xdotool key Return
xdotool type --delay 10 'and the second'
wait_until "the text did not arrive" grep -q 'the second' "$home/text"
# A move of the caret the window reports: one character back.
xdotool key Left
wait_until "the window did not report its caret" test -s "$home/text.caret"
read -r caret_x caret_bottom <"$home/text.caret"

xdotool mousemove 1200 760
xdotool key alt+k
wait_until "the shortcut did not show the launcher" main_visible
geometry=$(xdotool getwindowgeometry "$(xdotool search --onlyvisible --name '^Kivo$' | head -1)")
expected="Position: $((caret_x - 24)),$((caret_bottom + 12))"
grep -q "$expected" <<<"$geometry" || fail "launcher not beside the caret at $caret_x,$caret_bottom ($expected): $geometry"
echo "launcher caret test passed"

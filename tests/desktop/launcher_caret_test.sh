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
main_hidden() { ! main_visible; }
# The page reports each opening once it is ready.
openings_ready() { [ "$(grep -c 'launcher visible after' "$log" 2>/dev/null)" -ge "$1" ]; }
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

# The pointer stands where the launcher, placed beside it, would not touch the caret's place.
xdotool mousemove 700 300
beside_caret="Position: $((caret_x - 24)),$((caret_bottom + 12))"
at_pointer="Position: 676,312"
# The caret is asked for within a small time budget, the pointer standing in when the program does
# not answer in time. On a busy machine the text window may now and then miss it: a launcher at
# the pointer is closed and summoned again, a few times at most; anywhere else fails at once.
tries=5
for try in $(seq 1 "$tries"); do
  xdotool key alt+k
  wait_until "the shortcut did not show the launcher" main_visible
  launcher=$(xdotool search --onlyvisible --name '^Kivo$' | head -1)
  geometry=$(xdotool getwindowgeometry "$launcher")
  grep -q "$beside_caret" <<<"$geometry" && break
  grep -q "$at_pointer" <<<"$geometry" ||
    fail "launcher neither beside the caret at $caret_x,$caret_bottom ($beside_caret) nor at the pointer: $geometry"
  [ "$try" -lt "$tries" ] || fail "launcher at the pointer $tries times, never beside the caret ($beside_caret)"
  # Once the page is ready the launcher takes keys: Escape closes it, and the field gets the focus back.
  wait_until "the launcher's page did not report ready" openings_ready "$try"
  wait_until "the launcher did not take the focus" active_is "$launcher"
  xdotool key Escape
  wait_until "Escape did not close the launcher" main_hidden
  xdotool windowactivate --sync "$window"
  wait_until "the text window did not get the focus back" active_is "$window"
done
echo "launcher caret test passed (beside the caret at try $try)"

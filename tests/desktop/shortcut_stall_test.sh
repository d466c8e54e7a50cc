#!/usr/bin/env bash
# A program that takes the shortcut and then stops running its main loop (hung, or stopped in a
# debugger) never freezes the keyboard of the others: the grab's own thread thaws it and ends the
# hold by itself, and the letters typed right behind the shortcut still arrive, none lost.
# Usage: shortcut_stall_test.sh <kivo binary>   (run by with_display.sh; the probes lie beside kivo)
set -euo pipefail

probes=$(dirname "$1")/tests
source "$(dirname "$0")/test_home.sh"

"$probes/kivo_insert_probe" window "$home/typed.txt" >"$home/window.out" 2>&1 &
pids+=($!)
wait_until "the text window did not appear" grep -q '^[0-9]' "$home/window.out"
window=$(head -1 "$home/window.out")
xdotool windowactivate --sync "$window"

"$probes/kivo_launcher_probe" stall ctrl+alt+j >"$home/stall.out" 2>&1 &
pids+=($!)
wait_until "the stalling probe did not grab" grep -qx 'grabbed' "$home/stall.out"

# One command: the letters are on their way before the probe has even read the press.
xdotool key ctrl+alt+j type --delay 5 abc
wait_until "the probe did not stall in its handler" grep -qx 'stalled' "$home/stall.out"
wait_until "the keyboard stayed frozen behind the stalled probe" grep -qx 'abc' "$home/typed.txt"

# And it keeps working for whatever comes next.
xdotool type --delay 5 de
wait_until "later typing did not arrive" grep -qx 'abcde' "$home/typed.txt"

echo "shortcut stall test passed"

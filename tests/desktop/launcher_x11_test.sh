#!/usr/bin/env bash
# The X11 side of the launcher without the program: what a capture reads from a foreign window, a
# shortcut another client holds, and a held-down shortcut reporting one press.
# Usage: launcher_x11_test.sh <kivo binary>   (run by with_display.sh; the probe lies beside kivo)
set -euo pipefail

probe=$(dirname "$1")/tests/kivo_launcher_probe
source "$(dirname "$0")/test_home.sh"
work=$home

# Waits until `file` holds a line matching `pattern`.
wait_for_line() { wait_until "no line '$2' in $(basename "$1")" grep -q "$2" "$1"; }

"$probe" window "probe target" >"$work/window.out" 2>&1 &
pids+=($!)
window_pid=$!
for _ in $(seq 1 100); do xdotool search --name '^probe target$' >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --name '^probe target$' windowactivate --sync

"$probe" capture >"$work/capture.out" 2>&1
grep -qx "program=kivo_launcher_probe" "$work/capture.out" || fail "wrong program name"
grep -qx "class=Kivo_launcher_probe" "$work/capture.out" || fail "wrong window class"
grep -qx "pid=$window_pid" "$work/capture.out" || fail "wrong process id"
grep -qx "thread=nonzero" "$work/capture.out" || fail "the thread stand-in is 0"

"$probe" grab Alt+K >"$work/first.out" 2>&1 &
pids+=($!)
first=$!
wait_for_line "$work/first.out" '^grabbed$'

# The second client is refused, and lives on.
"$probe" grab alt+k >"$work/second.out" 2>&1 &
pids+=($!)
second=$!
wait_for_line "$work/second.out" '^refused: the key combination is grabbed by another client$'
kill -0 "$second" 2>/dev/null || fail "a refused grab ended the process"

xdotool key alt+k
wait_for_line "$work/first.out" '^released$'
# Held until the server has repeated the key; the handler sees one press.
"$probe" repeats >"$work/repeats.out" 2>&1 &
pids+=($!)
wait_for_line "$work/repeats.out" '^ready$'
xdotool keydown alt+k
wait_for_line "$work/repeats.out" '^repeat k$'
xdotool keyup k keyup alt
for _ in $(seq 1 50); do [ "$(grep -c '^released$' "$work/first.out")" -ge 2 ] && break; sleep 0.1; done
[ "$(grep -c '^pressed$' "$work/first.out")" -eq 2 ] || fail "expected two presses"
[ "$(grep -c '^released$' "$work/first.out")" -eq 2 ] || fail "expected two releases"
# With Caps Lock on the grab still catches the shortcut.
xdotool key Caps_Lock
xdotool key alt+k
xdotool key Caps_Lock
for _ in $(seq 1 50); do [ "$(grep -c '^pressed$' "$work/first.out")" -ge 3 ] && break; sleep 0.1; done
[ "$(grep -c '^pressed$' "$work/first.out")" -eq 3 ] || fail "Caps Lock hid the shortcut"
! grep -q pressed "$work/second.out" || fail "the refused client got presses"

echo "launcher x11 test passed"

#!/usr/bin/env bash
# The real program's launcher window on the virtual display: the shortcut over another program
# right after start opens a working launcher; over another program it opens beside the pointer
# and hides it again, a click elsewhere hides it, the tray item on the
# session bus (read with gdbus against a fake watcher) opens it and quits, and a shortcut held by
# another client at start-up opens the settings view with the sentence in the log.
# Usage: launcher_window_test.sh <kivo binary>   (run by with_display.sh; the probe lies beside kivo)
set -euo pipefail

kivo=$1
probe=$(dirname "$kivo")/tests/kivo_launcher_probe
source "$(dirname "$0")/test_home.sh"

main_visible() { [ "$(xdotool search --onlyvisible --name '^Kivo$' 2>/dev/null | wc -l)" -ge 1 ]; }
main_hidden() { ! main_visible; }
active_is() { [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]; }
started() { grep -q 'desktop app started (v0.1.1)' "$log" 2>/dev/null; }
# The page reports each opening once it is ready; from then on a focus loss counts.
openings_ready() { [ "$(grep -c 'launcher visible after' "$log" 2>/dev/null)" -ge "$1" ]; }
start_kivo() {
  "$kivo" --background >"$home/kivo.out" 2>&1 &
  kivo_pid=$!
  pids+=("$kivo_pid")
  wait_until "kivo did not start" started
}
stop_kivo() {
  kill "$kivo_pid" 2>/dev/null || true
  wait "$kivo_pid" 2>/dev/null || true
}

"$probe" watcher >"$home/watcher.out" 2>&1 &
pids+=($!)
wait_until "the fake watcher did not start" grep -q '^watching$' "$home/watcher.out"
# A program without accessibility tells no caret: the pointer stands in for it.
NO_AT_BRIDGE=1 "$probe" window "probe target" >"$home/window.out" 2>&1 &
pids+=($!)
wait_until "the probe window did not appear" xdotool search --name '^probe target$'

# The shortcut right after the start line, very likely before the page listens: the launcher it
# opens still works, so its page reports ready, holds the focus and closes on Escape.
xdotool search --name '^probe target$' windowactivate --sync
start_kivo
xdotool key alt+k
wait_until "the first shortcut did not show the launcher" main_visible
wait_until "the first launcher's page did not report ready" grep -q 'launcher visible after' "$log"
wait_until "the first launcher did not take the focus" active_is Kivo
xdotool key Escape
wait_until "Escape did not close the first launcher" main_hidden
service="org.kde.StatusNotifierItem-$kivo_pid-1"
wait_until "the tray item did not register" grep -qx "registered $service" "$home/watcher.out"
main_hidden || fail "a --background start showed a window"

# The tray item and its menu as a panel reads them.
tooltip=$(gdbus call --session --dest "$service" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip)
grep -q "'Kivo'" <<<"$tooltip" || fail "tooltip: $tooltip"
layout=$(gdbus call --session --dest "$service" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
for label in "Open launcher" "Sync catalogs now" "Settings…" "Quit"; do
  grep -q "'$label'" <<<"$layout" || fail "menu lacks $label: $layout"
done
[ "$(grep -o "'separator'" <<<"$layout" | wc -l)" -eq 1 ] || fail "menu separators: $layout"

# The shortcut over another program: beside the pointer, focused; again: hidden.
xdotool search --name '^probe target$' windowactivate --sync
xdotool mousemove 300 200
xdotool key alt+k
wait_until "the shortcut did not show the launcher" main_visible
wait_until "the launcher did not take the focus" active_is Kivo
geometry=$(xdotool getwindowgeometry "$(xdotool search --onlyvisible --name '^Kivo$' | head -1)")
grep -q 'Position: 276,212' <<<"$geometry" || fail "launcher not beside the pointer: $geometry"
# Ready, so a grab mistaken for a focus loss would hide it now.
wait_until "the launcher's page did not report ready" openings_ready 2
xdotool key alt+k
wait_until "the second press did not hide the launcher" main_hidden

# A click elsewhere takes the focus away: hidden. Had the second press opened it again, this press
# would hide it instead.
xdotool search --name '^probe target$' windowactivate --sync
xdotool key alt+k
wait_until "the shortcut did not show the launcher again" active_is Kivo
wait_until "the third launcher's page did not report ready" openings_ready 3
openings_ready 4 && fail "the launcher came back after the second press"
xdotool search --name '^probe target$' windowactivate --sync
wait_until "focus loss did not hide the launcher" main_hidden

# Tray: Activate (left click) opens the launcher, "Settings…" too, "Quit" ends with 0.
gdbus call --session --dest "$service" --object-path /StatusNotifierItem --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
wait_until "Activate did not open the launcher" main_visible
gdbus call --session --dest "$service" --object-path /MenuBar --method com.canonical.dbusmenu.Event 5 clicked '<0>' 0 >/dev/null
code=0
for _ in $(seq 1 100); do kill -0 "$kivo_pid" 2>/dev/null || break; sleep 0.1; done
wait "$kivo_pid" || code=$?
[ "$code" -eq 0 ] || fail "Quit ended with $code"

# Another client holds the shortcut at start-up: the settings view opens, the sentence is logged.
rm -f "$log"
"$probe" grab alt+k >"$home/grab.out" 2>&1 &
pids+=($!)
wait_until "the probe did not grab" grep -q '^grabbed$' "$home/grab.out"
start_kivo
grep -q '\[WARN\] startup shortcut unavailable: That shortcut is already used by another app\.' "$log" ||
  fail "no start-up shortcut warning"
wait_until "the settings view did not open" main_visible
geometry=$(xdotool getwindowgeometry "$(xdotool search --onlyvisible --name '^Kivo$' | head -1)")
grep -q 'Geometry: 680x600' <<<"$geometry" || fail "settings view size: $geometry"
stop_kivo

echo "launcher window test passed"

#!/usr/bin/env bash
# The real program on a first start in a fresh home: the log line, the saved settings, the
# autostart entry, the hand-over of a second launch and the take-over after a crash.
# Usage: startup_test.sh <kivo binary>   (run by with_display.sh)
set -euo pipefail

kivo=$1
source "$(dirname "$0")/test_home.sh"
settings=$XDG_CONFIG_HOME/app.kivo.desktop/settings.json
entry=$XDG_CONFIG_HOME/autostart/app.kivo.desktop.desktop

started_lines() {
  local count
  count=$(grep -c 'desktop app started (v0.1.1)' "$log" 2>/dev/null || true)
  echo "${count:-0}"
}

# Waits (as a guard against hangs, not a speed check) until the log holds `count` start lines.
wait_for_start() {
  local count=$1 pid=$2
  for _ in $(seq 1 300); do
    [ "$(started_lines)" -ge "$count" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "kivo ended before it started"
    sleep 0.1
  done
  fail "no start line in the log"
}

kivo_windows() { xdotool search --name '^Kivo( notice)?$' 2>/dev/null | wc -l; }

"$kivo" >"$home/first.out" 2>&1 &
first=$!
pids+=("$first")
wait_for_start 1 "$first"

grep -q '\[INFO\] launch at login switched on (the default)' "$log" || fail "launch at login was not switched on"
grep -Eq '"launchAtLoginDefaulted": *true' "$settings" || fail "settings.json lacks launchAtLoginDefaulted true"
[ -f "$entry" ] || fail "no autostart entry"
grep -q '^Exec=.*--background' "$entry" || fail "the autostart entry does not pass --background"
grep -q "^Exec=\"\?$(readlink -f "$kivo")" "$entry" || fail "the autostart entry does not run this program"

# Both windows carry Kivo's own icon at every size from the start, hidden as they are.
icons_of() {
  local id
  for id in $(xdotool search --name "^$1\$" 2>/dev/null); do
    xprop -id "$id" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' '
  done
}
has_every_icon_size() {
  local sizes
  sizes=$(icons_of "$1")
  for size in 16 22 24 32 48 64 128; do grep -q "Icon ($size x $size)" <<<"$sizes" || return 1; done
}
for title in Kivo 'Kivo notice'; do
  wait_until "the window \"$title\" does not carry every size of Kivo's icon" has_every_icon_size "$title"
done

# A second launch hands over and ends: exit code 0, no window of its own, the log untouched.
windows_before=$(kivo_windows)
log_before=$(md5sum <"$log")
second_code=0
timeout 20 "$kivo" --background >"$home/second.out" 2>&1 || second_code=$?
[ "$second_code" -eq 0 ] || fail "the second launch ended with $second_code"
[ "$(md5sum <"$log")" = "$log_before" ] || fail "the second launch wrote to the log"
[ "$(kivo_windows)" -eq "$windows_before" ] || fail "the second launch created windows"
kill -0 "$first" 2>/dev/null || fail "the first instance ended after the second launch"

# An instance that died leaves its socket behind; the next start takes over.
kill -KILL "$first"
wait "$first" 2>/dev/null || true
[ -S "$XDG_RUNTIME_DIR/app.kivo.desktop.sock" ] || fail "the socket of the first instance is missing"
"$kivo" --background >"$home/third.out" 2>&1 &
third=$!
pids+=("$third")
wait_for_start 2 "$third"
timeout 20 "$kivo" >/dev/null 2>&1 || fail "a launch beside the new instance did not end cleanly"
kill -0 "$third" 2>/dev/null || fail "the new instance ended after the second launch"

# A launch line is answered for this user only. Another user (possible only as root) is let
# through to the socket, as a careless runtime folder would, and must get no answer.
probe="$(dirname "$kivo")/tests/kivo_launcher_probe"
socket=$XDG_RUNTIME_DIR/app.kivo.desktop.sock
line='{"arguments":["--background"],"cwd":"/"}'
answer=$("$probe" handover "$socket" "$line")
[ "$answer" = ok ] || fail "a launch line of this user was answered with: $answer"
if [ "$(id -u)" -eq 0 ]; then
  chmod o+x "$home" "$XDG_RUNTIME_DIR"
  chmod o+w "$socket"
  answer=$(setpriv --reuid=65534 --regid=65534 --clear-groups "$probe" handover "$socket" "$line") ||
    fail "another user could not reach the socket"
  [ "$answer" = closed ] || fail "a launch line of another user was answered with: $answer"
  kill -0 "$third" 2>/dev/null || fail "the instance ended after another user's launch line"
else
  echo "another user's launch line not tried: that needs root"
fi

echo "startup test passed"

#!/usr/bin/env bash
# The tray item reaches a panel that starts after Kivo (the login case) and one that restarts:
# every StatusNotifierWatcher that appears on the session bus gets the item, which carries Kivo's
# own icon rather than a theme's name.
# Usage: tray_watcher_test.sh <kivo binary>   (run by with_display.sh; the probe lies beside kivo)
set -euo pipefail

kivo=$1
probe=$(dirname "$kivo")/tests/kivo_launcher_probe
source "$(dirname "$0")/test_home.sh"

started() { grep -q 'desktop app started (v0.1.1)' "$log" 2>/dev/null; }
has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
no_watcher() { ! has_owner org.kde.StatusNotifierWatcher; }
# start_watcher <name>: a fake panel's watcher, its output in $home/<name>.out
start_watcher() {
  "$probe" watcher >"$home/$1.out" 2>&1 &
  watcher_pid=$!
  pids+=("$watcher_pid")
  wait_until "the watcher $1 did not start" grep -q '^watching$' "$home/$1.out"
}

"$kivo" --background >"$home/kivo.out" 2>&1 &
kivo_pid=$!
pids+=("$kivo_pid")
wait_until "kivo did not start" started
service="org.kde.StatusNotifierItem-$kivo_pid-1"
wait_until "the tray item is not on the bus" has_owner "$service"

start_watcher first
wait_until "the item did not register with a watcher that came later" grep -qx "registered $service" "$home/first.out"

kill "$watcher_pid"
wait_until "the first watcher did not go" no_watcher
start_watcher second
wait_until "the item did not register again after the panel restarted" grep -qx "registered $service" "$home/second.out"

get() {
  gdbus call --session --dest "$service" --object-path /StatusNotifierItem \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
[ "$(get IconName)" = "(<''>,)" ] || fail "the item names a theme icon: $(get IconName)"
pixmaps=$(get IconPixmap)
for size in 16 22 24 32 48 64 128; do
  grep -Eq "\($size, $size, \[(byte )?0x" <<<"$pixmaps" || fail "no ${size}px image of the icon: ${pixmaps:0:200}"
done
# Kivo's blue square: opaque #3b5bdb pixels (ARGB).
grep -q "0xff, 0x3b, 0x5b, 0xdb" <<<"$pixmaps" || fail "the images are not Kivo's icon: ${pixmaps:0:300}"
echo "tray watcher test passed"

#!/usr/bin/env bash
# Self-update in the real program: the build's own Debian package, signed with Debian's minisign and a
# key made now, is served from a loopback release server; an older copy installed from the package
# finds it in the background, offers "Restart to update" in the tray, installs it into a temporary
# dpkg root (never the machine's own system) when the tray item is chosen, and restarts into the
# installed copy, which starts with the new version.
# Usage: self_update_test.sh <kivo binary>   (run by with_display.sh; the test build lies beside kivo)
set -euo pipefail

kivo_dir=$(dirname "$1")
repo=$(cd "$(dirname "$0")/../.." && pwd)
app=$kivo_dir/tests/kivo_test_app
server=$kivo_dir/tests/kivo_release_server
probe=$kivo_dir/tests/kivo_launcher_probe
for program in "$app" "$server" "$probe"; do
  [ -x "$program" ] || { echo "missing $program (build kivo_test_app, kivo_release_server and kivo_launcher_probe)" >&2; exit 1; }
done
for tool in minisign dpkg dpkg-deb gdbus; do
  command -v "$tool" >/dev/null || { echo "missing $tool (run scripts/setup)" >&2; exit 1; }
done
# The shipped program must not even know the test build's overrides.
! grep -q KIVO_TEST_DPKG_ROOT "$1" || { echo "FAIL: $1 reads the test install overrides" >&2; exit 1; }

source "$(dirname "$0")/test_home.sh"
system_copy=$(stat -c %Y:%s /usr/bin/kivo 2>/dev/null || echo none)
release=$home/release state=$home/server root=$home/root
mkdir -p "$release" "$state" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
fail_details() { if [ -f "$state/requests.log" ]; then sed 's/^/  server: /' "$state/requests.log" >&2; fi; }

# The release: the package of this build, signed for its version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$kivo_dir/CMakeCache.txt")
"$repo/scripts/package" "$kivo_dir" "$release/kivo.deb" >/dev/null
minisign -G -W -p "$home/key.pub" -s "$home/key.sec" >/dev/null
minisign -S -s "$home/key.sec" -m "$release/kivo.deb" -t "$(printf 'file:kivo.deb\tversion:%s' "$version")" >/dev/null
cat >"$release/latest.json" <<JSON
{"version":"$version","notes":"A test release","pub_date":"2026-12-16T10:00:00Z",
 "platforms":{"linux-x86_64-deb":{"url":"{origin}/downloads/kivo.deb","signature":"$(base64 -w0 <"$release/kivo.deb.minisig")"}}}
JSON
"$server" "$state" "$release" >"$home/server.out" 2>&1 &
pids+=($!)
wait_until "the release server did not start" test -s "$state/port"

"$probe" watcher >"$home/watcher.out" 2>&1 &
pids+=($!)
wait_until "the fake watcher did not start" grep -q '^watching$' "$home/watcher.out"

# The older copy: the test build, stamped as installed from the Debian package.
"$repo/scripts/stamp-install-kind" "$app" "$home/kivo-old" DEB
export KIVO_TEST_APP_VERSION=0.1.0 KIVO_TEST_DPKG_ROOT=$root KIVO_TEST_UPDATER_CA_FILE=$state/ca.pem
export KIVO_TEST_UPDATER_ENDPOINT="https://127.0.0.1:$(cat "$state/port")/linux/latest.json"
KIVO_TEST_UPDATER_PUBKEY=$(base64 -w0 <"$home/key.pub")
export KIVO_TEST_UPDATER_PUBKEY
"$home/kivo-old" --background >"$home/old.out" 2>&1 &
old_pid=$!
pids+=("$old_pid")
wait_until "the old copy did not start" grep -qF "desktop app started (v0.1.0)" "$log"
old_item="org.kde.StatusNotifierItem-$old_pid-1"
wait_until "the old copy's tray item did not register" grep -qx "registered $old_item" "$home/watcher.out"

# The background check runs a minute after the start.
wait_tries=1500
wait_until "the update was not downloaded" grep -qF "update $version downloaded and verified" "$log"
wait_tries=100
# The server writes its request log from a loop of its own, a moment after it answered.
wait_until "manifest request" grep -qx "GET /linux/latest.json accept=application/json" "$state/requests.log"
wait_until "download request" grep -qx "GET /downloads/kivo.deb accept=application/octet-stream" "$state/requests.log"

tooltip() { gdbus call --session --dest "$1" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip; }
offers_update() { tooltip "$old_item" | grep -qF "Kivo: version $version is ready to install"; }
wait_until "the tooltip does not name the update" offers_update
layout=$(gdbus call --session --dest "$old_item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout -- 1 0 '[]')
grep -qF "'Restart to update to $version'" <<<"$layout" || fail "the first menu item is not the update: $layout"

# "Restart to update": installed into the test root, the old copy ends with 0, the new one starts.
gdbus call --session --dest "$old_item" --object-path /MenuBar --method com.canonical.dbusmenu.Event 1 clicked '<0>' 0 >/dev/null
code=0
wait "$old_pid" || code=$?
[ "$code" -eq 0 ] || fail "the old copy ended with $code"
grep -qF "installing update $version" "$log" || fail "no install line"
dpkg --root="$root" --admindir="$root/var/lib/dpkg" -s kivo 2>/dev/null | grep -qx "Version: $version" || fail "not installed in the test root"
[ "$(stat -c %Y:%s /usr/bin/kivo 2>/dev/null || echo none)" = "$system_copy" ] || fail "the machine's own /usr/bin/kivo changed"

wait_until "the installed copy did not start" grep -qF "desktop app started (v$version)" "$log"
new_pid=""
for exe in /proc/[0-9]*/exe; do
  if [ "$(readlink "$exe" 2>/dev/null)" = "$root/usr/bin/kivo" ]; then new_pid=${exe#/proc/}; new_pid=${new_pid%/exe}; fi
done
[ -n "$new_pid" ] || fail "no process runs the installed program"
pids+=("$new_pid")
new_item="org.kde.StatusNotifierItem-$new_pid-1"
wait_until "the installed copy's tray item did not register" grep -qx "registered $new_item" "$home/watcher.out"
tooltip "$new_item" | grep -qF "'Kivo'" || fail "the installed copy starts with an update offered"
tr '\0' ' ' <"/proc/$new_pid/cmdline" | grep -qx "$root/usr/bin/kivo --background " || fail "restarted with other arguments: $(tr '\0' ' ' <"/proc/$new_pid/cmdline")"
echo "self-update: $version found, installed into the test root and restarted"

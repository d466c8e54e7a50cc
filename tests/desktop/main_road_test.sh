#!/usr/bin/env bash
# The main road in the real program against the fake service: sign in from the settings view (the
# "browser" is a stand-in that records the page it was sent to), both catalogs sync into the cache,
# then the shortcut over a text window, a query and Enter put the snippet into that window while
# the clipboard another client holds stays as it was; a copied snippet then shows its notice.
# Screenshots land in tests/artifacts/.
# Usage: main_road_test.sh <kivo binary>   (run by with_display.sh; the test build lies beside kivo)
set -euo pipefail

source "$(dirname "$0")/test_home.sh"
source "$(dirname "$0")/test_service.sh" "$1"
app=$(test_program kivo_test_app)
probe=$(test_program kivo_insert_probe)
# The shipped program must not even know the test build's overrides.
! grep -q KIVO_TEST_ "$1" || { echo "FAIL: $1 reads the test deployment's variables" >&2; exit 1; }
grep -q KIVO_TEST_SERVICE_URL "$app" || { echo "FAIL: $app lacks the test service overrides" >&2; exit 1; }
artifacts=$kivo_dir/tests/artifacts
mkdir -p "$artifacts"
requests=$served/requests.log
catalogs_dir=$XDG_DATA_HOME/app.kivo.desktop/catalogs

wait_tries=200
fail_details() { if [ -f "$requests" ]; then sed 's/^/  service: /' "$requests" >&2; fi; }
screenshot() { import -window root "$artifacts/$1.png" || fail "no screenshot $1"; }
# Two looks in a row at window $1 that are the same: its page has stopped drawing for now.
window_settled() {
  local now before
  now=$(import -window "$1" rgba:- 2>/dev/null | md5sum)
  before=$(cat "$home/last-look" 2>/dev/null || true)
  echo "$now" >"$home/last-look"
  [ "$now" = "$before" ]
}
# The screenshots are for people (no check reads them): each is taken once window $2 has settled.
settled_screenshot() {
  rm -f "$home/last-look"
  wait_until "window $2 kept changing before the screenshot $1" window_settled "$2"
  screenshot "$1"
}
visible_kivo() { xdotool search --onlyvisible --name '^Kivo$' 2>/dev/null | head -1; }
kivo_visible() { [ -n "$(visible_kivo)" ]; }
kivo_hidden() { ! kivo_visible; }
visible_notice() { xdotool search --onlyvisible --name '^Kivo notice$' 2>/dev/null | head -1; }
notice_visible() { [ -n "$(visible_notice)" ]; }
# The page calls launcher_ready, which logs this line, once its search box is reset and focused:
# keys typed from then on reach it.
ready_lines() {
  local count
  count=$(grep -c 'launcher visible after' "$log" 2>/dev/null) || true
  echo "${count:-0}"
}
launcher_ready_since() { [ "$(ready_lines)" -gt "$1" ]; }
# A window whose page has drawn shows more than the few colours of an empty view.
window_drawn() { [ "$(import -window "$1" png:- 2>/dev/null | convert - -format %k info:)" -gt 16 ]; }
sign_in_by_keyboard() {
  grep -qxF 'https://account.kivo.test/device?code=ROAD-2026' "$home/opened" 2>/dev/null && return 0
  xdotool key --clearmodifiers Return
  return 1
}
both_snapshots_cached() { [ "$(find "$catalogs_dir" -name 'snapshot-*.json' 2>/dev/null | wc -l)" -eq 2 ]; }

# The stand-in browser: the default handler of https links in this home.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$home/browser" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$home/opened"
EOF
chmod +x "$home/browser"
cat >"$XDG_DATA_HOME/applications/road-browser.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Road browser
Exec=$home/browser %u
MimeType=x-scheme-handler/https;x-scheme-handler/http;
EOF
printf '[Default Applications]\nx-scheme-handler/https=road-browser.desktop\nx-scheme-handler/http=road-browser.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

node "$(dirname "$0")/make_road_fixtures.mjs" "$served/fixtures" || fail "the fixtures could not be made"
start_fake_service

# Not signed in and not started in the background: the settings view opens by itself.
"$app" >"$home/kivo.out" 2>&1 &
pids+=($!)
wait_until "the settings view did not open" kivo_visible
settings=$(visible_kivo)
wait_until "the settings view was never drawn" window_drawn "$settings"
screenshot settings-signed-out
xdotool windowactivate --sync "$settings"
# Once drawn, the page puts the keyboard focus on Sign in; Return is ignored until then.
wait_until "the browser was not sent to the verification page" sign_in_by_keyboard
wait_until "the pairing was not approved" grep -q '^POST /desktop/v1/pairing/poll ' "$requests"
wait_until "the catalogs were not synced" both_snapshots_cached
grep -q '^GET /desktop/v1/manifest bearer=yes$' "$requests" || fail "no manifest request with the device token"
for id in greetings parcels; do
  grep -q "^GET /desktop/v1/catalogs/$id/snapshot bearer=yes$" "$requests" || fail "no snapshot request for $id"
  ls "$catalogs_dir"/snapshot-"$id"-*.json >/dev/null || fail "no cached snapshot for $id"
done
wait_until "the index was not written" test -s "$catalogs_dir/index.json"
settled_screenshot settings-signed-in "$settings"

# Another client holds the clipboard; the text window has the focus. The owner stands in for a
# program the user copied from a while ago: no accessibility bridge starting up on its loop, and
# settled once it has answered a first request.
NO_AT_BRIDGE=1 "$probe" own-clipboard "clipboard before the road" "<b>clipboard before the road</b>" >"$home/clipboard.out" 2>&1 &
pids+=($!)
owner_answers() { [ "$(timeout 5 xclip -selection clipboard -o -t text/html)" = "<b>clipboard before the road</b>" ]; }
wait_until "the clipboard owner did not answer" owner_answers
mkfifo "$home/window-id"
"$probe" window "$home/received" >"$home/window-id" &
pids+=($!)
read -r -t 20 window <"$home/window-id" || fail "the text window did not start"
xdotool windowactivate --sync "$window"
readied=$(ready_lines)
xdotool key alt+k
wait_until "the shortcut did not open the launcher" kivo_visible
wait_until "the launcher's page did not get ready" launcher_ready_since "$readied"
# The page handles the keys in the order they come: Return picks the first result of the whole query.
xdotool type --delay 60 "road greeting"
settled_screenshot launcher "$(visible_kivo)"
xdotool key Return
wait_until "the snippet did not arrive in the text window" grep -qxF 'Hello from the main road' "$home/received"
wait_until "the launcher stayed open" kivo_hidden
clipboard=$(xclip -selection clipboard -o 2>/dev/null || true)
[ "$clipboard" = "clipboard before the road" ] || fail "the clipboard holds: $clipboard"

# A snippet that is copied rather than inserted: the notice says so.
readied=$(ready_lines)
xdotool key alt+k
wait_until "the shortcut did not open the launcher again" kivo_visible
wait_until "the launcher's page did not get ready again" launcher_ready_since "$readied"
xdotool type --delay 60 "parcel number"
xdotool key Return
wait_until "the copy showed no notice" notice_visible
settled_screenshot toast "$(visible_notice)"
wait_until "the copied snippet is not on the clipboard" test "$(xclip -selection clipboard -o 2>/dev/null)" = PN-2026-0042

echo "main road test passed"

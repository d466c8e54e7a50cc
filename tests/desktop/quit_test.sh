#!/usr/bin/env bash
# Quit ends the program at once, whatever is in flight: with a sign-in waiting on a slow service and
# an insertion waiting for a window that never takes the focus, the process is gone with exit code 0
# right after "quit", and the next launch starts an instance of its own instead of handing over.
# Usage: quit_test.sh <kivo binary>   (run by with_display.sh; the test build lies beside kivo)
set -euo pipefail

source "$(dirname "$0")/test_home.sh"
source "$(dirname "$0")/test_service.sh" "$1"
driver=$(test_program kivo_quit_driver)
app=$(test_program kivo_test_app)
echo '{}' >"$served/fixtures/manifest.json"
start_fake_service slow-sign-in

# Up to 120 s: the page loads and the sign-in goes out first, which a loaded machine can make slow.
wait_tries=1200
"$driver" "$served/requests.log" >"$home/driver.out" 2>&1 &
driver_pid=$!
pids+=($driver_pid)
wait_until "the driver never quit" grep -qx quitting "$home/driver.out"
grep -q '^POST /desktop/v1/pairing/start ' "$served/requests.log" || fail "the sign-in was not in flight"
quit_at=$(date +%s%N)

# A guard against a process that stays, not a speed check: the service holds the sign-in for 15 s.
gone() { ! kill -0 "$driver_pid" 2>/dev/null; }
wait_tries=60
wait_until "the process was still there 6 s after quit" gone
set +e
wait "$driver_pid"
code=$?
set -e
echo "process gone $(( ($(date +%s%N) - quit_at) / 1000000 )) ms after quit (measured by polling every 0.1 s)"
[ "$code" -eq 0 ] || fail "the process ended with exit code $code"

# The channel is free again: this launch runs on its own and writes its own start line.
starts() { grep -c 'desktop app started' "$log" || true; }
[ "$(starts)" -eq 1 ] || fail "expected one start line before the new launch"
"$app" --background >"$home/kivo.out" 2>&1 &
pids+=($!)
wait_tries=200
two_starts() { [ "$(starts)" -eq 2 ]; }
wait_until "the new launch did not start an instance of its own" two_starts
kill -KILL "$service_pid" 2>/dev/null || true
echo "quit test passed"

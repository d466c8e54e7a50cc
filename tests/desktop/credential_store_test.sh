#!/usr/bin/env bash
# The credential store against the session's Secret Service, and against a session bus where no
# Secret Service runs or can be started: every step then fails at once with the store's sentence,
# and nothing is kept anywhere else.
# Usage: credential_store_test.sh <kivo binary>   (run by with_display.sh)
set -euo pipefail

probe="$(dirname "$1")/tests/kivo_launcher_probe"
[ -x "$probe" ] || { echo "missing $probe (build the kivo_launcher_probe target)" >&2; exit 1; }
source "$(dirname "$0")/test_home.sh"

expected=$'written\nread: secret\nremoved'
outcome=$("$probe" credentials)
[ "$outcome" = "$expected" ] || fail "with the Secret Service the store gave: $outcome"

# A bus of our own without service files, so that nothing can be started on demand.
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$home</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$home/bus.conf" --nofork --print-address=3 3>"$home/bus.address" >"$home/bus.out" 2>&1 &
pids+=($!)
wait_until "the bare session bus did not start" test -s "$home/bus.address"
outcome=$(DBUS_SESSION_BUS_ADDRESS=$(head -1 "$home/bus.address") timeout 20 "$probe" credentials) ||
  fail "the store did not answer without the Secret Service"
sentence='The system credential store is not available: '
for step in write read remove; do
  grep -q "^$step: $sentence.\+\.$" <<<"$outcome" || fail "without the Secret Service, $step gave: $outcome"
done
! grep -rqs secret "$home" --exclude=bus.conf --exclude='*.out' || fail "the secret was kept in a file: $(grep -rls secret "$home")"

echo "credential store test passed"

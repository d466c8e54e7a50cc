#!/usr/bin/env bash
# Runs a desktop test inside its own session: a private D-Bus session bus, a virtual X display on
# a free number, a window manager and an unlocked keyring. Everything started is stopped on exit.
# Usage: with_display.sh <test program or script> [kivo binary]
set -euo pipefail

if [ -z "${KIVO_IN_TEST_SESSION:-}" ]; then
  export KIVO_IN_TEST_SESSION=1
  # The services the session bus starts (the accessibility bus among them) keep their sockets here,
  # apart from those of every other test session running at the same time.
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/kivo-session-XXXXXX)
  export XDG_RUNTIME_DIR
  exec dbus-run-session -- "$0" "$@"
fi
session_runtime=${XDG_RUNTIME_DIR:-}

test_program=$1
shift

work=$(mktemp -d /tmp/kivo-display-XXXXXX)
pids=()
cleanup() {
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  case "$session_runtime" in /tmp/kivo-session-*) rm -rf "$session_runtime" ;; esac
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it is ready.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 20 display_number <"$work/display" || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display_number"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)

# The keyring answers the Secret Service on this session bus, unlocked with an empty password; its
# files live in this session's folder, so no secret outlives the test or reaches the user's keyring.
echo "" | HOME=$work XDG_DATA_HOME=$work/data gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.env" 2>"$work/keyring.log" &
pids+=($!)
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.05
done

# Wait until the window manager owns the screen, so activation behaves as on a desktop.
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

"$test_program" "$@"

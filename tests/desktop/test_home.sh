# Sourced by the desktop test scripts: a throw-away home with its XDG folders, the processes the
# script started (stopped on exit), `fail`, which shows the log and the *.out files in the home
# before it ends the test, and `wait_until`.
home=$(mktemp -d /tmp/kivo-desktop-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
log=$XDG_DATA_HOME/app.kivo.desktop/logs/kivo.log

# A script may define `fail_details` to show more before the test ends.
fail() {
  echo "FAIL: $*" >&2
  if [ -f "$log" ]; then sed 's/^/  log: /' "$log" >&2; fi
  for f in "$home"/*.out; do
    if [ -f "$f" ]; then sed "s|^|  $(basename "$f"): |" "$f" >&2; fi
  done
  if declare -F fail_details >/dev/null; then fail_details || true; fi
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

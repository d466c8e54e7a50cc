# Sourced by the desktop test scripts: a throw-away home with its XDG folders, the processes the
# script started (stopped on exit), and `fail`, which shows the log before it ends the test.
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

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$log" ]; then sed 's/^/  log: /' "$log" >&2; fi
  exit 1
}

# Shared by the insertion tests: the probe beside kivo, a text window, and checks. Sourced with the
# kivo binary as $1; everything started is stopped on exit.
set -euo pipefail
probe="$(dirname "$1")/tests/kivo_insert_probe"
[ -x "$probe" ] || { echo "missing $probe (build the kivo_insert_probe target)" >&2; exit 1; }
work=$(mktemp -d /tmp/kivo-insert-XXXXXX)
started=()
stop_started() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_started EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/wait_until.sh"

# Starts the text window; sets `window` to its id and `window_pid`. Its text lands in
# $work/received.
start_window() {
  rm -f "$work/window-id" "$work/received"
  mkfifo "$work/window-id"
  "$probe" window "$work/received" >"$work/window-id" &
  window_pid=$!
  started+=($!)
  # The probe tells the id once the window is mapped.
  read -r -t 20 window <"$work/window-id" || fail "the text window did not start"
}

# insert <window> <program> <method> <text file>: the probe's report in $work/report, its log in
# $work/report.log. The driver stands in for a Kivo that has run a while: without the accessibility
# bridge it has no start-up registration on the bus to make while it inserts.
insert() {
  NO_AT_BRIDGE=1 "$probe" insert "$@" >"$work/report" 2>"$work/report.log"
  cat "$work/report" "$work/report.log"
}

expect_received() {
  local expected=$1
  for _ in $(seq 1 100); do
    [ -f "$work/received" ] && cmp -s "$work/received" "$expected" && return 0
    sleep 0.05
  done
  echo "expected: $(head -c 300 "$expected")" >&2
  echo "received: $(head -c 300 "$work/received" 2>/dev/null)" >&2
  fail "the window did not receive the text exactly"
}

expect_report() {
  grep -qxF -- "$1" "$work/report" || fail "report lacks: $1"
}

# Sourced by the desktop test scripts, which define `fail`.
# `wait_until <what> <command...>` runs the command every 0.1 s until it succeeds, at most
# `wait_tries` times (100 unless the script sets it), then fails with <what>. Each wait is a guard
# against hangs, not a speed check.
wait_tries=100
wait_until() {
  local what=$1
  shift
  for _ in $(seq 1 "$wait_tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "$what"
}

# Sourced after test_home.sh by the desktop tests that run the test build (which lies beside kivo,
# in tests/) against the fake service.
# Usage: source test_service.sh <kivo binary>

kivo_dir=$(dirname "$1")
served=$home/service
mkdir -p "$served/fixtures"

# `test_program <target>` prints the path of one of the test build's programs; fails when it is not built.
test_program() {
  local program=$kivo_dir/tests/$1
  [ -x "$program" ] || fail "missing $program (build the $1 target)"
  echo "$program"
}
service=$(test_program kivo_fake_service)

# `start_fake_service [slow-sign-in]` serves what the script put in $served/fixtures, waits until the
# service listens and points the test build at it; the service's id is in `service_pid`.
start_fake_service() {
  "$service" "$served" "$served/fixtures" "$@" >"$home/service.out" 2>&1 &
  service_pid=$!
  pids+=($service_pid)
  wait_until "the fake service did not start" test -s "$served/port"
  export KIVO_TEST_SERVICE_URL="https://127.0.0.1:$(cat "$served/port")/desktop" KIVO_TEST_CA_FILE=$served/ca.pem
}

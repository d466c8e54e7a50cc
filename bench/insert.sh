#!/usr/bin/env bash
# Insertion speed on a virtual display: typing 1,000 characters of mixed text (characters per
# second, nothing lost), and a 10,000-character paste from the call to the text in the window.
# Usage: bench/insert.sh <build folder>   (needs the kivo_insert_probe target built)
set -euo pipefail
build=$(cd "${1:?usage: insert.sh <build folder>}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${KIVO_BENCH_INNER:-}" ]; then
  KIVO_BENCH_INNER=1 exec "$here/../tests/desktop/with_display.sh" "$0" "$build"
fi
source "$here/../tests/desktop/insert_common.sh" "$build/kivo"

# The typing figure counts from the first key to the last, without the fixed waits before it.
measure() {  # <method> <text file> -> milliseconds from start to the text being complete
  rm -f "$work/received"
  start_window_again
  local start end
  start=$(date +%s%N)
  "$probe" insert "$window" probe "$1" "$2" >"$work/report" &
  local pid=$!
  for _ in $(seq 1 2000); do
    [ -f "$work/received" ] && cmp -s "$work/received" "$2" && break
    sleep 0.002
  done
  end=$(date +%s%N)
  wait "$pid"
  echo "  worker, from the call to its outcome: $(grep took_ms "$work/report" | cut -d" " -f2) ms" >&2
  cmp -s "$work/received" "$2" || fail "the text did not arrive exactly ($1)"
  echo $(( (end - start) / 1000000 ))
}
start_window_again() {
  rm -f "$work/window-id"
  start_window
}

python3 -c "
import sys
words = ['Hello', 'world', 'café', 'über', 'naïve', '12 €', '😀', 'KIVO', 'x=1;', 'déjà']
out = ''
i = 0
while len(out) < 1000:
    out += words[i % len(words)] + ' '
    i += 1
sys.stdout.write(out[:1000])" >"$work/typed"
python3 -c "
import sys
sys.stdout.write(('Lorem ipsum dolor sit amet, café € 😀 0123456789.\n' * 300)[:10000])" >"$work/pasted"

fixed_waits=40  # the settle pause before any delivery
typed_ms=$(measure type "$work/typed")
echo "typing: 1000 characters in ${typed_ms} ms (with ${fixed_waits} ms of fixed waits and process start):" \
     "$(( 1000 * 1000 / (typed_ms > fixed_waits ? typed_ms - fixed_waits : 1) )) characters per second"
pasted_ms=$(measure paste "$work/pasted")
echo "paste: 10000 characters present after ${pasted_ms} ms (of which ${fixed_waits} ms fixed waits):" \
     "$(( pasted_ms - fixed_waits )) ms beyond them"

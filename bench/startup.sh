#!/usr/bin/env bash
# Start-up benchmark: time from exec to the "desktop app started" log line (its copy on standard
# error), and the memory (PSS) of Kivo with its WebKit helper processes after 5 s idle, beside a
# minimal GTK + WebKitGTK window measured in the same session. Prints the median of several runs.
# Usage: bench/startup.sh [build folder] [runs]     (default: build, 5 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}
idle_seconds=5

if [ -z "${DISPLAY:-}" ] || [ -z "${KIVO_IN_TEST_SESSION:-}" ]; then
  exec "$root/tests/desktop/with_display.sh" "$0" "$build" "$runs"
fi

kivo=$build/kivo
minimal=$build/bench/kivo_minimal_webview
[ -x "$kivo" ] && [ -x "$minimal" ] || { echo "build kivo and kivo_minimal_webview in $build first" >&2; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# The process and everything it started (WebKit's web and network processes, their sandbox).
process_tree() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}

# Prints "<PSS KiB of the whole tree> <number of processes>".
pss_kib() {
  local total=0 count=0
  for pid in $(process_tree "$1"); do
    local pss
    pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${pss:-0}))
    count=$((count + 1))
  done
  echo "$total $count"
}

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2] + v[NR/2+1]) / 2)}'; }

stop() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# Starts a command in a fresh home and prints "<ms until a line of its output holds the word> <PSS
# KiB after the idle time> <processes>". The output is read through a pipe: the wait blocks in read
# rather than polling, so it takes no CPU from the program it measures.
measure() {
  local word=$1 home pid start elapsed pss line found=
  shift
  home=$(mktemp -d /tmp/kivo-bench-XXXXXX)
  mkdir -m 0700 "$home/run"
  mkfifo "$home/out"
  start=$(now_ms)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
    "$@" >"$home/out" 2>&1 &
  pid=$!
  exec 3<"$home/out"
  while IFS= read -r line <&3; do
    if [[ $line == *"$word"* ]]; then found=1; break; fi
  done
  elapsed=$(( $(now_ms) - start ))
  [ -n "$found" ] || { echo "$1 ended early" >&2; exit 1; }
  # Keep draining, so the program never writes into a pipe nobody reads.
  cat <&3 >/dev/null &
  exec 3<&-
  sleep "$idle_seconds"
  pss=$(pss_kib "$pid")
  stop "$pid"
  rm -rf "$home"
  echo "$elapsed $pss"
}

kivo_ms=() kivo_pss=() minimal_ms=() minimal_pss=()
for run in $(seq 1 "$runs"); do
  read -r ms pss kivo_count < <(measure "desktop app started" "$kivo" --background)
  kivo_ms+=("$ms") kivo_pss+=("$pss")
  read -r ms pss minimal_count < <(measure ready "$minimal")
  minimal_ms+=("$ms") minimal_pss+=("$pss")
  echo "run $run: kivo ${kivo_ms[-1]} ms, ${kivo_pss[-1]} KiB in $kivo_count processes;" \
    "minimal ${minimal_ms[-1]} ms, ${minimal_pss[-1]} KiB in $minimal_count processes" >&2
done

k_ms=$(median "${kivo_ms[@]}") k_pss=$(median "${kivo_pss[@]}")
m_ms=$(median "${minimal_ms[@]}") m_pss=$(median "${minimal_pss[@]}")
ratio=$(awk -v k="$k_pss" -v m="$m_pss" 'BEGIN {printf "%.2f", k / m}')
echo "median of $runs runs"
echo "kivo:    start line after $k_ms ms (goal < 400 ms), PSS $k_pss KiB after ${idle_seconds} s idle"
echo "minimal: page loaded after $m_ms ms, PSS $m_pss KiB after ${idle_seconds} s idle"
echo "PSS ratio kivo / minimal: $ratio (goal <= 1.15)"

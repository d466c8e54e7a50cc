#!/usr/bin/env bash
# Start-up benchmark: time from exec to the "desktop app started" log line (its copy on standard
# error), and the memory (PSS) of Kivo with its WebKit helper processes after 5 s idle, beside a
# minimal GTK + WebKitGTK window measured in the same session. Prints the median of several runs.
# Given several build folders, it starts their programs in turn within each run (old, new, old,
# new...), so that the machine's load falls on all of them alike, and prints each one's figures.
# One untimed start of the minimal window comes first: on a display where no GTK program ran before,
# the first one makes GTK's own GL check, which a desktop session has long made.
# Usage: bench/startup.sh [build folder...] [runs]     (default: build, 5 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=5
builds=()
for argument in "$@"; do
  if [[ $argument =~ ^[0-9]+$ ]]; then runs=$argument; else builds+=("$(cd "$argument" && pwd)"); fi
done
[ ${#builds[@]} -gt 0 ] || builds=("$root/build")
idle_seconds=5

if [ -z "${DISPLAY:-}" ] || [ -z "${KIVO_IN_TEST_SESSION:-}" ]; then
  exec "$root/tests/desktop/with_display.sh" "$0" "${builds[@]}" "$runs"
fi

for build in "${builds[@]}"; do
  [ -x "$build/kivo" ] || { echo "build kivo in $build first" >&2; exit 1; }
done
minimal=${builds[0]}/bench/kivo_minimal_webview
[ -x "$minimal" ] || { echo "build kivo_minimal_webview in ${builds[0]} first" >&2; exit 1; }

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

measure ready "$minimal" >/dev/null
# A shared library's pages count in PSS divided among all the processes that map them, the machine's
# other programs too, so PSS drifts as they come and go. Each run's memory is therefore set against
# the minimal window's of the same run, and the ratio given is the median of those.
declare -A kivo_ms kivo_pss kivo_ratio
minimal_ms=() minimal_pss=()
for run in $(seq 1 "$runs"); do
  line="run $run:"
  declare -A run_pss=()
  for build in "${builds[@]}"; do
    read -r ms pss kivo_count < <(measure "desktop app started" "$build/kivo" --background)
    kivo_ms[$build]+="$ms " kivo_pss[$build]+="$pss " run_pss[$build]=$pss
    line+=" $(basename "$build") $ms ms, $pss KiB in $kivo_count processes;"
  done
  read -r ms pss minimal_count < <(measure ready "$minimal")
  minimal_ms+=("$ms") minimal_pss+=("$pss")
  for build in "${builds[@]}"; do
    kivo_ratio[$build]+="$(awk -v k="${run_pss[$build]}" -v m="$pss" 'BEGIN {printf "%d", 1000 * k / m}') "
  done
  echo "$line minimal $ms ms, $pss KiB in $minimal_count processes (load $(cut -d' ' -f1 /proc/loadavg))" >&2
done

m_ms=$(median "${minimal_ms[@]}") m_pss=$(median "${minimal_pss[@]}")
echo "median of $runs runs"
for build in "${builds[@]}"; do
  read -r -a times <<<"${kivo_ms[$build]}"
  read -r -a sizes <<<"${kivo_pss[$build]}"
  k_ms=$(median "${times[@]}") k_pss=$(median "${sizes[@]}")
  range=$(printf '%s\n' "${times[@]}" | sort -n | sed -n '1p;$p' | paste -sd-)
  read -r -a ratios <<<"${kivo_ratio[$build]}"
  ratio=$(awk -v r="$(median "${ratios[@]}")" 'BEGIN {printf "%.2f", r / 1000}')
  echo "kivo ($build): start line after $k_ms ms (runs $range; goal < 400 ms), PSS $k_pss KiB after" \
    "${idle_seconds} s idle; run by run, $ratio x the minimal window's (median; goal <= 1.15)"
done
echo "minimal: page loaded after $m_ms ms, PSS $m_pss KiB after ${idle_seconds} s idle"

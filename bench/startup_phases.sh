#!/usr/bin/env bash
# Where the start-up time goes: runs Kivo under strace, tracing only the few system calls that mark
# the phases, and prints the median of each phase in ms:
#   loading     exec until main() starts its first thread: the dynamic linker mapping and
#               relocating GTK, WebKitGTK and every library they need, and their constructors
#   to webkit   main() until WebKit starts its network process, which it does as the first view
#               begins loading its page: the context, the single-instance claim, gtk_init and setup
#               up to the first window
#   to line     from there until the "desktop app started" line: WebKit's first web process started
#               and handed its parameters, the second window, the tray and the shortcut
# Beside them, "gl driver" is when (ms from exec) the program itself first opened Mesa's GL driver,
# the mark of a GPU probe of WebKit's (or GTK's), or "none" when it did not before the line.
# On a display where no GTK program ran before, the first run's gtk_init makes GTK's own GL check
# (then kept on the root window), which falls in "to webkit". strace stops the program at each
# traced call, so the figures run a little above startup.sh's.
# Usage: bench/startup_phases.sh [build folder] [runs]     (default: build, 5 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-5}

if [ -z "${DISPLAY:-}" ] || [ -z "${KIVO_IN_TEST_SESSION:-}" ]; then
  exec "$root/tests/desktop/with_display.sh" "$0" "$build" "$runs"
fi

kivo=$build/kivo
[ -x "$kivo" ] || { echo "build kivo in $build first" >&2; exit 1; }
command -v strace >/dev/null || { echo "strace is needed" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : int((v[NR/2] + v[NR/2+1]) / 2)}'; }

# Prints "<loading> <to webkit> <to line> <gl driver or none>" in ms from a trace of `strace -f -ttt`.
phases() {
  awk '
    NR == 1 { program = $1; exec_at = $2 }
    $1 == program && !main_at && /clone3\(/ { main_at = $2 }
    !network_at && /execve\(.*WebKitNetworkProcess/ { network_at = $2 }
    $1 == program && !gl_at && /openat\(.*\/dri\/[^"]*_dri\.so"/ && !/ENOENT/ { gl_at = $2 }
    $1 == program && /desktop app started/ { line_at = $2; exit }
    END {
      if (!main_at || !network_at || !line_at) exit 1
      printf "%d %d %d %s\n", (main_at - exec_at) * 1000, (network_at - main_at) * 1000,
        (line_at - network_at) * 1000, gl_at ? int((gl_at - exec_at) * 1000) : "none"
    }' "$1"
}

# One start in a fresh home, its output read through a pipe as startup.sh reads it.
measure() {
  local home line found='' program
  home=$(mktemp -d /tmp/kivo-bench-XXXXXX)
  mkdir -m 0700 "$home/run"
  mkfifo "$home/out"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run \
    strace -f -ttt --seccomp-bpf -e trace=execve,clone3,openat,write -o "$home/trace" \
    "$kivo" --background >"$home/out" 2>&1 &
  local tracer=$!
  exec 3<"$home/out"
  while IFS= read -r line <&3; do
    if [[ $line == *"desktop app started"* ]]; then found=1; break; fi
  done
  cat <&3 >/dev/null &
  exec 3<&-
  # strace lets its program run on when it is stopped itself: end the program.
  program=$(awk 'NR == 1 {print $1}' "$home/trace")
  kill "$program" 2>/dev/null || true
  wait "$tracer" 2>/dev/null || true
  [ -n "$found" ] || { echo "kivo ended early" >&2; exit 1; }
  phases "$home/trace" || { echo "a phase mark is missing from the trace" >&2; exit 1; }
  rm -rf "$home"
}

loading=() to_webkit=() to_line=() gl_driver=()
for run in $(seq 1 "$runs"); do
  read -r a b c gl < <(measure)
  loading+=("$a") to_webkit+=("$b") to_line+=("$c")
  [ "$gl" = none ] || gl_driver+=("$gl")
  echo "run $run: loading $a ms, to webkit $b ms, to line $c ms (total $((a + b + c)) ms); gl driver at $gl" >&2
done
gl_summary="none before the line"
[ ${#gl_driver[@]} -eq 0 ] || gl_summary="at $(median "${gl_driver[@]}") ms in ${#gl_driver[@]} of $runs runs"
echo "median of $runs runs (ms): loading $(median "${loading[@]}"), to webkit $(median "${to_webkit[@]}")," \
  "to line $(median "${to_line[@]}"); gl driver $gl_summary"

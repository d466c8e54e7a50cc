#!/usr/bin/env bash
# The launcher's shortcut-to-page latency beside a minimal GTK + WebKitGTK window, and letters typed
# right behind the shortcut. Usage: bench/launcher.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec tests/desktop/with_display.sh "$build/bench/kivo_launcher_bench"

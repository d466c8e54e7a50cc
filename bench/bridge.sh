#!/usr/bin/env bash
# How long large answers of the bridge hold the page's thread and the native main thread.
# Usage: bench/bridge.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
exec tests/desktop/with_display.sh "$build/bench/kivo_bridge_bench"

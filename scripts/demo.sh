#!/usr/bin/env bash
# The main job: set up, build the native back end, export the TypeScript bindings into
# src/bindings.ts, and run a short demo through the console host on the simulated machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" native >/dev/null

echo "--- export the TypeScript bindings"
"$root/build/native/export_bindings"

appdata="$(mktemp -d /tmp/morlinex-demo.XXXXXX)"
trap 'rm -rf "$appdata"' EXIT
echo "--- demo calls through morlinex_host (APPDATA=$appdata)"
APPDATA="$appdata" "$root/build/native/morlinex_host" <<'CALLS'
{"id": "info", "cmd": "get_app_info"}
{"id": "settings", "cmd": "get_settings"}
{"id": "save", "cmd": "save_settings", "args": {"settings": {"theme": "light", "fftSize": 8192}}}
{"id": "bench", "cmd": "gpu_compute_results", "args": {"frameTimesMs": [16.7, 16.6, 17.1, 33.4, 16.5], "warmupSecs": 0}}
{"id": "score", "cmd": "gpu_compute_score", "args": {"avgFps": 60, "renderedPixels": 2073600, "scene": "shaderAlu", "loadIsCustom": false}}
{"id": "bad", "cmd": "save_settings", "args": {"settings": {"pollingWindowSecs": 3}}}
CALLS
echo "--- settings.json written by save_settings:"
cat "$appdata/Vantrove/Morlinex/settings.json"; echo

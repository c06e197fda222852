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

# The calls of one host run on threads of their own, so each waits for the one before.
# Long answers (the recording's 2,000 waveform values) are cut to one screen line.
echo "--- the audio tester: record 1 s of the microphone, export it, play it back"
exports="$appdata/exports"; mkdir -p "$exports"
{
  echo '{"id": "devices", "cmd": "list_audio_devices"}'; sleep 0.3
  echo '{"id": "capture", "cmd": "start_capture", "args": {"deviceId": "", "mode": "shared", "fftSize": 4096, "channel": "__CHANNEL__:1"}}'; sleep 0.3
  echo '{"id": "record", "cmd": "start_recording", "args": {"maxSeconds": 1}}'; sleep 1.5
  echo '{"id": "stop", "cmd": "stop_recording"}'; sleep 0.3
  echo "{\"id\": \"wav\", \"cmd\": \"export_recording_wav\", \"args\": {\"path\": \"$exports/take.wav\"}}"
  echo "{\"id\": \"flac\", \"cmd\": \"export_recording_flac\", \"args\": {\"path\": \"$exports/take.flac\"}}"
  echo '{"id": "blank", "cmd": "export_recording_wav", "args": {"path": "   "}}'
  echo '{"id": "play", "cmd": "play_recording", "args": {"outputId": ""}}'; sleep 0.5
  echo '{"id": "monitor", "cmd": "start_monitor", "args": {"outputId": "", "delayMs": 2001, "volume": 1}}'
  echo '{"id": "latency", "cmd": "run_round_trip_latency", "args": {"outputId": ""}}'; sleep 3
  echo '{"id": "end", "cmd": "stop_capture"}'
} | APPDATA="$appdata" "$root/build/native/morlinex_host" | grep -v '"channel":"__CHANNEL__:1"' | cut -c1-200
ls -l "$exports"
flac --test --silent "$exports/take.flac" && echo "take.flac: flac --test finds no error and its MD5 matches"
soxi "$exports/take.wav" 2>/dev/null | grep -E "Channels|Sample Rate|Duration|Sample Encoding"

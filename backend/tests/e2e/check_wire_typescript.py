"""Real answers of the console host, handed to the TypeScript compiler as values of the
types that src/bindings.ts declares for them.

Every call's resolved value is assigned to the data type of its command's Result, every
rejection by a command to AppError, and every channel message to the message type of the
command's channel parameter. Object literals are checked strictly, so a missing member,
an extra one, a wrong variant string or a null where the bindings promise a number fails
the compile. Natively the host runs on its default simulated machine; under Wine it meets
Wine's own devices and registry.

The audio tester's commands run last, on the default capture device: its frames, the
level tests, a short recording with its exports and playback, monitoring and the two
loopback tests (answered with values natively, with whatever Wine's devices allow there).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from hostlib import Checks, Host

HERE = os.path.dirname(os.path.abspath(__file__))
BACKEND = os.path.normpath(os.path.join(HERE, "..", ".."))
REPO = os.path.dirname(BACKEND)
TSC = os.path.join(REPO, "tools", "node_modules", ".bin", "tsc")
BINDINGS = os.path.join(REPO, "src", "bindings.ts")
SHELL = os.path.join(BACKEND, "shell-api.d.ts")
TSC_FLAGS = ["--noEmit", "--strict", "--target", "es2020", "--module", "esnext", "--moduleResolution", "node"]

NEW_ENTRY = {"tester": "gpu", "deviceLabel": "GPU \"0\"\n", "settingsSummary": [{"label": "Scene", "value": "alu"}],
             "summary": [{"label": "FPS", "value": 60, "unit": "fps"}, {"label": "Score", "value": 1.5e-7, "unit": None}],
             "payload": {"z": [1, -2, 2.5, 18446744073709551615], "a": {"k": [True, False, None]}}}

# (command, arguments); "{id}" is the id of the entry the last history_save answered and
# "{dir}" a folder for the exports. Answers of every form: values, nulls, the commands'
# own errors.
CALLS = [
    ("get_settings", {}),
    ("save_settings", {"settings": {"theme": "light", "stickTrail": False, "pollingWindowSecs": 5, "fftSize": 2048,
                                    "defaultBenchDurationSecs": 0, "gpuTempLimitC": 100}}),
    ("save_settings", {"settings": {"pollingWindowSecs": 3}}),
    ("get_app_info", {}),
    ("gamepad_list", {}),
    ("gamepad_polling_stats", {"id": 1}),
    ("gamepad_select_polling_device", {"id": 1, "windowSecs": 1}),
    ("gamepad_rumble", {"id": 1, "low": 65535, "high": 0, "durationMs": 100}),
    ("gamepad_rumble_triggers", {"id": 3, "left": 1, "right": 2, "durationMs": 0}),
    ("gamepad_stop_rumble", {"id": 1}),
    ("gamepad_set_led", {"id": 1, "r": 255, "g": 0, "b": 7}),
    ("gamepad_set_player_index", {"id": 2, "index": 3}),
    ("gamepad_add_mapping", {"mapping": "0300b27f091200005a02000000010000,Stick,a:b0,"}),
    ("gamepad_add_mapping", {"mapping": "not,a mapping"}),
    ("gamepad_analyze_drift", {"samples": [{"x": 0.02, "y": -0.01}, [0.03, -0.02]]}),
    ("gamepad_analyze_drift", {"samples": []}),
    ("gamepad_analyze_circularity", {"samples": [[1, 0], [0, 1], [-0.7, -0.7]]}),
    ("gamepad_analyze_trigger_range", {"samples": [0, 0.01, 0.5, 1]}),
    ("gamepad_detect_stuck", {"holds": [{"id": "south", "heldMs": 12000}, ["east", 50]], "thresholdMs": None}),
    ("gpu_list_adapters", {}),
    ("gpu_list_displays", {}),
    ("gpu_compute_results", {"frameTimesMs": [16.7, 16.6, 17.1, 33.4], "warmupSecs": 0}),
    ("gpu_compute_results", {"frameTimesMs": [], "warmupSecs": 0}),
    ("gpu_compute_score", {"avgFps": 60, "renderedPixels": 2073600, "scene": "shaderAlu", "loadIsCustom": False}),
    ("gpu_compute_score", {"avgFps": 60, "renderedPixels": 2073600, "scene": "geometry", "loadIsCustom": True}),
    ("list_audio_devices", {}),
    ("history_list", {}),
    ("history_save", {"entry": NEW_ENTRY}),
    ("history_save", {"entry": dict(NEW_ENTRY, tester="fullCheck", payload=[1, "two"])}),
    ("history_get", {"id": "{id}"}),
    ("history_list", {}),
    ("history_export_json", {"ids": ["{id}"], "path": "{dir}/export.json"}),
    ("history_export_csv", {"ids": ["{id}"], "path": "{dir}/export.csv"}),
    ("history_export_html", {"ids": ["{id}"], "path": "{dir}/export.html"}),
    ("history_export_json", {"ids": ["no-such-id"], "path": "{dir}/missing.json"}),
    ("history_delete", {"id": "{id}"}),
    ("history_get", {"id": "{id}"}),
    ("history_clear", {}),
    ("open_ms_settings", {"uri": "ms-settings:privacy-webcam"}),
    ("reset_all_data", {}),
]

# The audio tester, in two halves around the recording's time to fill.
CAPTURE_CALLS = [
    ("start_capture", {"deviceId": "", "mode": "shared", "fftSize": 4096, "channel": "__CHANNEL__:3"}),
    ("capture_status", {}),
    ("reset_clip_counter", {}),
    ("take_capture_error", {}),
    ("run_noise_floor", {"seconds": 0.2}),
    ("run_voice_snr", {"seconds": 0.2, "noiseFloorDbfs": -60}),
    ("run_channel_check", {"seconds": 0.2}),
    ("start_recording", {"maxSeconds": 0.3}),
    ("is_recording", {}),
]
RECORDING_CALLS = [
    ("stop_recording", {}),
    ("stop_recording", {}),
    ("export_recording_wav", {"path": "{dir}/take.wav"}),
    ("export_recording_flac", {"path": "{dir}/take.flac"}),
    ("export_recording_wav", {"path": "   "}),
    ("play_recording", {"outputId": ""}),
    ("stop_playback", {}),
    ("start_monitor", {"outputId": "", "delayMs": 100, "volume": 1}),
    ("stop_monitor", {}),
    ("start_monitor", {"outputId": "", "delayMs": 2001, "volume": 1}),
    ("run_frequency_sweep", {"outputId": "", "seconds": 0.5}),
    ("run_round_trip_latency", {"outputId": ""}),
    ("stop_capture", {}),
    ("capture_status", {}),
]

# Commands that start programs on the machine: on the simulated one only.
NATIVE_ONLY = [
    ("open_logs_folder", {}),
    ("open_ms_settings", {"uri": "ms-settings:privacy-microphone"}),
]


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(word[:1].upper() + word[1:] for word in rest)


def substituted(value, names):
    if isinstance(value, str):
        for name, text in names.items():
            value = value.replace("{" + name + "}", text)
        return value
    if isinstance(value, list):
        return [substituted(v, names) for v in value]
    if isinstance(value, dict):
        return {k: substituted(v, names) for k, v in value.items()}
    return value


def shape(value):
    """The form of a value without its numbers and texts: one message of each form is enough."""
    if isinstance(value, dict):
        return "{" + ",".join(f"{k}:{shape(v)}" for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + "|".join(sorted({shape(v) for v in value})) + "]"
    if isinstance(value, str):
        return repr(value) if len(value) < 16 else "s"
    return "null" if value is None else type(value).__name__


class Declarations:
    """The TypeScript file: one typed constant per answer."""

    def __init__(self):
        self.lines = [
            'import { commands, type AppError } from "./bindings";',
            'import type { Channel } from "@desktop-shell/core";',
            "type Commands = typeof commands;",
            'type Data<K extends keyof Commands> = Extract<Awaited<ReturnType<Commands[K]>>, { status: "ok" }>["data"];',
            "type MessageOf<C> = C extends Channel<infer T> ? T : never;",
            "type Message<K extends keyof Commands, N extends number> = MessageOf<Parameters<Commands[K]>[N]>;",
        ]
        self.count = 0
        self.origin = {}  # line number in the file -> what the line holds

    def add(self, type_text, value, origin):
        self.count += 1
        self.lines.append(f"export const value{self.count}: {type_text} = {json.dumps(value)};")
        self.origin[len(self.lines)] = origin

    def text(self):
        return "\n".join(self.lines) + "\n"


def record_call(c, d, host, command, args):
    r = host.call(command, args, timeout=120)
    origin = f"{command} {json.dumps(args)} -> {r}"
    if r.ok:
        d.add(f'Data<"{camel(command)}">', r.data, origin)
    elif isinstance(r.error, dict):
        d.add("AppError", r.error, origin)
    else:
        c.true(f"{command} is answered by the command, not the shell", False, origin)
    return r


def record_messages(d, command, parameter, messages):
    seen = set()
    for m in messages:
        form = shape(m)
        if form in seen:
            continue
        seen.add(form)
        d.add(f'Message<"{camel(command)}", {parameter}>', m, f"{command} channel message {json.dumps(m)[:300]}")
    return len(seen)


def collect(c, d, args):
    exports = tempfile.mkdtemp(prefix="morlinex-wire-")
    try:
        with Host.from_args(args) as host:
            names = {"id": "none-saved-yet", "dir": host.native_path(exports).replace("\\", "/")}
            for command, call_args in CALLS + ([] if args.wine else NATIVE_ONLY):
                r = record_call(c, d, host, command, substituted(call_args, names))
                if command == "history_save" and r.ok:
                    names["id"] = r.data["id"]

            # The gamepad stream: device lists, frames of the mapped and the raw
            # controllers with and without touches and sensors, event batches.
            record_call(c, d, host, "gamepad_init", {"channel": "__CHANNEL__:1"})
            record_call(c, d, host, "gamepad_set_sensors", {"id": 1, "enabled": True})
            record_call(c, d, host, "gamepad_subscribe", {})
            time.sleep(2.5)
            record_call(c, d, host, "gamepad_unsubscribe", {})
            stats = host.call("gamepad_polling_stats", {"id": 1})
            d.add('Data<"gamepadPollingStats">', stats.data, f"gamepad_polling_stats -> {stats}")
            c.true("polling statistics after a measured second", isinstance(stats.data, dict), stats)
            forms = record_messages(d, "gamepad_init", 0, host.messages(1))
            c.true("the gamepad stream sent messages of several forms", forms >= 5, forms)

            # Telemetry samples, then the sampler stopped.
            record_call(c, d, host, "gpu_start_telemetry",
                        {"onSample": "__CHANNEL__:2", "options": {"tempLimitC": None, "adapterLuid": None}})
            samples = host.wait_messages(2, 2, timeout=60)
            record_call(c, d, host, "gpu_stop_telemetry", {})
            record_messages(d, "gpu_start_telemetry", 0, samples)

            for command, call_args in CAPTURE_CALLS:
                record_call(c, d, host, command, substituted(call_args, names))
            time.sleep(0.6)
            for command, call_args in RECORDING_CALLS:
                record_call(c, d, host, command, substituted(call_args, names))
            frames = host.messages(3)
            if not args.wine:
                c.true("the capture sent frames", len(frames) > 0, len(frames))
            record_messages(d, "start_capture", 3, frames)
    finally:
        shutil.rmtree(exports, ignore_errors=True)


def compile_declarations(c, d):
    if not os.access(TSC, os.X_OK):
        c.true("a TypeScript compiler", False, f"none at {TSC}: run scripts/setup.sh")
        return
    with tempfile.TemporaryDirectory(prefix="morlinex-wire-ts-") as work:
        shutil.copy(BINDINGS, os.path.join(work, "bindings.ts"))
        with open(os.path.join(work, "replies.ts"), "w", encoding="utf-8") as f:
            f.write(d.text())
        proc = subprocess.run([TSC] + TSC_FLAGS + ["replies.ts", "bindings.ts", SHELL], cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        out = proc.stdout.decode("utf-8", "replace")
    failing = []
    for line in out.splitlines():
        if line.startswith("replies.ts("):
            number = int(line[len("replies.ts("):].split(",")[0])
            failing.append(f"{line}\n    {d.origin.get(number, '?')}")
    c.true(f"the compiler takes all {d.count} answers as the bindings' types", proc.returncode == 0,
           "\n".join(failing) or out)


def main():
    args = Host.parse_args()
    c = Checks()
    d = Declarations()
    collect(c, d, args)
    compile_declarations(c, d)
    c.finish()


if __name__ == "__main__":
    main()

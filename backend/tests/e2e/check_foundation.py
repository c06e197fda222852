"""Dispatch, settings, app facts and benchmark results through the console host."""
import json
import os

from hostlib import Checks, Host

DEFAULT_SETTINGS = {"theme": "dark", "stickTrail": True, "pollingWindowSecs": 2, "fftSize": 4096,
                    "defaultBenchDurationSecs": 30, "gpuTempLimitC": 90, "startWithWindows": False}


def main():
    args = Host.parse_args()
    c = Checks()
    with Host.from_args(args) as host:
        r = host.call("gpu_compute_results", {"frameTimesMs": [10, 20, 30, 40], "warmupSecs": 0})
        c.equal("compute results", r.line, {"id": r.line["id"], "status": "ok", "data": {
            "frameCount": 4, "avgFps": 40.0, "minFps": 25.0, "maxFps": 100.0, "low1PercentFps": 25.0,
            "low01PercentFps": 25.0, "avgFrameTimeMs": 25.0, "p99FrameTimeMs": 40.0, "stabilityPercent": 62.5}})
        c.true("floats keep their fraction", '"avgFps":40.0' in json.dumps(r.line, separators=(",", ":")))

        c.equal("default settings", host.call("get_settings").data, DEFAULT_SETTINGS)

        r = host.call("save_settings", {"settings": {"pollingWindowSecs": 3, "fftSize": 1000}})
        c.equal("validation names the first bad value", r.error,
                {"code": "INVALID_INPUT", "message": "pollingWindowSecs must be one of [1, 2, 5], got 3"})
        c.true("nothing written after a refusal", not os.path.exists(os.path.join(host.data_dir, "settings.json")))

        r = host.call("save_settings", {"settings": {"fftSize": 4096.0}})
        c.true("a fractional literal is the shell's argument error", isinstance(r.error, str), r)

        for name in ["get_Settings", "get_settings ", "", "history_ge"]:
            r = host.call(name)
            c.true(f"{name!r} is unhandled", r.status == "error" and isinstance(r.error, str) and "not found" in r.error, r)

        r = host.call("save_settings", {"settings": {"theme": "light", "gpuTempLimitC": 70}})
        c.equal("save answers the stored record", r.data, dict(DEFAULT_SETTINGS, theme="light", gpuTempLimitC=70))
        c.equal("get shows the saved record", host.call("get_settings").data, r.data)
        with open(os.path.join(host.data_dir, "settings.json"), "rb") as f:
            text = f.read().decode("utf-8")
        c.equal("settings.json has nine lines", len(text.split("\n")), 9)
        c.true("no line feed after the closing brace", text.endswith("}"))
        c.true("no sibling left behind", not os.path.exists(os.path.join(host.data_dir, "settings.tmp")))

        info = host.call("get_app_info")
        c.true("app info answers", info.ok and info.data["name"] == "Vantrove Morlinex" and info.data["version"] == "0.1.2", info)
        c.equal("app info key order", list(info.data.keys()),
                ["name", "version", "publisher", "companyNumber", "vatNumber", "address", "email", "phone",
                 "osName", "osVersion", "osEdition", "osBuild", "arch", "dataDir"])

        # Bad input never ends the host: every line that is no call gets one error line.
        bad_lines = ["not json", "[1, 2", '{"cmd": 5}', "[]", '{"id": 1}', "1" * 5000,
                     "[" * 100000, "[" * 128 + "]" * 128,
                     '{"id": "deep", "cmd": "get_settings", "args": ' + "[" * 200 + "]" * 200 + "}",
                     '{"id": "huge", "cmd": "gpu_compute_score", "args": {"avgFps": 1e999}}', '"just a string"']
        for raw in bad_lines:
            host.send_raw(raw)
        errors = [host.wait_reply(None) for _ in bad_lines]
        c.true("one error line per bad line", all(e.status == "error" and isinstance(e.error, str) for e in errors), errors)
        r = host.call("get_settings\u0000")
        c.true("a name with a NUL byte is unhandled", isinstance(r.error, str) and "not found" in r.error, r)
        r = host.call("save_settings", {"settings": {"fftSize": 10 ** 30}})
        c.true("a number beyond 64 bits is an argument error", isinstance(r.error, str) and "u32" in r.error, r)

        # A long benchmark: a large but ordinary call.
        frames = [16.5] * 300000
        r = host.call("gpu_compute_results", {"frameTimesMs": frames, "warmupSecs": 0}, timeout=120)
        c.true("a large call is answered", r.ok and r.data["frameCount"] == 300000, r)

        # Many calls in one burst: each runs on a thread of its own, and ended threads are
        # let go as the session goes on.
        ids = [host.send("get_app_info") for _ in range(3000)]
        answered = [host.wait_reply(i, timeout=300) for i in ids]
        c.true("every call of a burst is answered", all(a.ok for a in answered))
        r = host.call("gpu_compute_score", {"avgFps": 60, "renderedPixels": 2073600, "scene": "shaderAlu",
                                            "loadIsCustom": False})
        c.equal("still answering after bad lines", r.data, 900)
        r = host.call("gpu_compute_score", {"avgFps": 60, "renderedPixels": 2073600, "scene": "fillrate",
                                            "loadIsCustom": False})
        c.true("an unknown scene is the shell's argument error", isinstance(r.error, str) and "fillrate" in r.error, r)
    c.finish()


if __name__ == "__main__":
    main()
